#ifndef ZQ_BASE_STRING_STRING_CONVERTER_H
#define ZQ_BASE_STRING_STRING_CONVERTER_H

#include "core/zq_base/export.h"

namespace libzq::core {

// A small value object owning one narrow text and one wide text (32-bit
// wchar_t), each NUL-terminated in a buffer of its own from malloc, or NULL
// when the object holds no such text. The two texts are independent: nothing
// keeps them in step. The narrow text is read and written as UTF-8 by the
// conversions below ("Ansi" and "Utf8" name the same encoding here).
//
// Every text argument may be NULL and may point into this object's own
// buffers. When an allocation fails the member concerned becomes NULL (its
// former buffer released); nothing is reported and nothing is thrown.
// Not thread-safe: one object is used by one thread at a time.
class ZQ_EXPORT ZQStringConverter {
public:
    // Holds neither text.
    ZQStringConverter();
    // Copies `text` as the narrow text; no wide text. NULL gives neither.
    ZQStringConverter(char* text);
    // Copies `text` as the wide text; no narrow text. NULL gives neither.
    ZQStringConverter(wchar_t* text);
    // Deep copy of each text `other` holds.
    ZQStringConverter(ZQStringConverter& other);
    ~ZQStringConverter();

    // Joining: a new object; this one is unchanged. The narrow form gives this
    // object's narrow text followed by `text` and no wide text (neither when
    // this object has no narrow text); the wide form likewise. Joining an
    // object joins each text `other` holds onto this object's, where this
    // object holds that text too.
    ZQStringConverter operator+(char const* text);
    ZQStringConverter operator+(wchar_t const* text);
    ZQStringConverter operator+(ZQStringConverter const& other);

    // Assignment: replaces the narrow (or wide) text with a copy of `text`,
    // NULL removing it; the other text is untouched. From an object, each text
    // `other` holds replaces this object's; the texts it lacks are kept here.
    // Returns a copy of this object after the change.
    ZQStringConverter operator=(char const* text);
    ZQStringConverter operator=(wchar_t const* text);
    ZQStringConverter operator=(ZQStringConverter const& other);

    // Appending: appends `text` to the narrow (or wide) text when this object
    // holds one; without one nothing changes. From an object, each text both
    // objects hold is appended. Returns a copy of this object after the change.
    ZQStringConverter operator+=(char const* text);
    ZQStringConverter operator+=(wchar_t const* text);
    ZQStringConverter operator+=(ZQStringConverter const& other);

    // Conversions. Each sets `out` to a new NUL-terminated buffer from malloc,
    // which the caller releases with free, or to NULL when the source text is
    // missing or memory runs out. The previous value of `out` is overwritten,
    // not released. The object's own texts are not changed.
    //
    // The narrow text decoded from UTF-8 into wide characters, malformed
    // sequences resolved as ZQStringHelper::UTF8ToWide resolves them.
    void AnsiToUnicode(wchar_t*& out);
    // The wide text encoded as UTF-8.
    void UnicodeToAnsi(char*& out);
    // The wide text encoded as UTF-8.
    void UnicodeToUtf8(char*& out);
    // The narrow text decoded from UTF-8, as AnsiToUnicode.
    void Utf8ToUnicode(wchar_t*& out);
    // The narrow text decoded and encoded again: a UTF-8 copy in which
    // malformed sequences have been resolved as by AnsiToUnicode.
    void Utf8ToAnsi(char*& out);
    // As Utf8ToAnsi.
    void AnsiToUtf8(char*& out);

    // Replaces, in the wide text, the first occurrence of `find` with
    // `replacement` over and over, each search starting again at the
    // beginning, until `find` no longer occurs. The replacement overwrites the
    // first characters of the occurrence and the text keeps its length, so
    // `replacement` may not be longer than `find`.
    //
    // An object holding only a narrow text has the replacement done on that
    // text (through its wide form) instead, and still holds no wide text
    // afterwards. A narrow text that would not come back byte for byte from
    // its wide form (malformed or overlong UTF-8) is left as it is.
    //
    // Returns 0, whether or not anything was replaced; -1, with nothing
    // changed, for a NULL argument, an object holding neither text, or a
    // replacement longer than `find`. An empty `find`, or a replacement that
    // equals the start of `find`, would change nothing: 0, nothing changed.
    int ReplaceTo(wchar_t* find, wchar_t* replacement);

private:
    char* ansiText;
    wchar_t* unicodeText;
};

}  // namespace libzq::core

#endif  // ZQ_BASE_STRING_STRING_CONVERTER_H
