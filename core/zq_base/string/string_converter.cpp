#include "core/zq_base/string/string_converter.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/zq_base/string/utf8_codec.h"
#include "core/zq_base/support/malloc_buffer.h"

namespace libzq::core {
namespace {

// Length of a text that may be NULL.
std::size_t Length(char const* text) { return text == nullptr ? 0 : std::strlen(text); }
std::size_t Length(wchar_t const* text) { return text == nullptr ? 0 : std::wcslen(text); }

// `head` followed by `tail` in a new malloc buffer; either may be NULL.
// NULL when memory runs out.
char* Join(char const* head, char const* tail) {
    const std::size_t head_size = Length(head);
    const std::size_t tail_size = Length(tail);
    auto* joined = static_cast<char*>(std::malloc(head_size + tail_size + 1));
    if (joined == nullptr) return nullptr;
    if (head_size != 0) std::memcpy(joined, head, head_size);
    if (tail_size != 0) std::memcpy(joined + head_size, tail, tail_size);
    joined[head_size + tail_size] = '\0';
    return joined;
}

wchar_t* Join(wchar_t const* head, wchar_t const* tail) {
    const std::size_t head_size = Length(head);
    const std::size_t tail_size = Length(tail);
    auto* joined =
        static_cast<wchar_t*>(std::malloc((head_size + tail_size + 1) * sizeof(wchar_t)));
    if (joined == nullptr) return nullptr;
    if (head_size != 0) std::wmemcpy(joined, head, head_size);
    if (tail_size != 0) std::wmemcpy(joined + head_size, tail, tail_size);
    joined[head_size + tail_size] = L'\0';
    return joined;
}

// A malloc copy of `text`, or NULL for a NULL text.
template <typename Char>
Char* Duplicate(Char const* text) {
    return text == nullptr ? nullptr : Join(text, static_cast<Char const*>(nullptr));
}

// Puts `replacement` (already built, so it may have been made from the old
// text) in place of `member`'s buffer.
template <typename Char>
void Reset(Char*& member, Char* replacement) {
    std::free(member);
    member = replacement;
}

// The UTF-8 text decoded into a new malloc wide buffer; NULL for NULL.
wchar_t* DecodeToWide(char const* text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text);
    auto* wide = static_cast<wchar_t*>(std::malloc((size + 1) * sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    wide[utf8::DecodeUtf8(text, size, wide)] = L'\0';
    return wide;
}

// The wide text encoded as UTF-8 into a new malloc buffer; NULL for NULL.
char* EncodeToUtf8(wchar_t const* text) {
    if (text == nullptr) return nullptr;
    const std::size_t count = std::wcslen(text);
    const std::size_t size = utf8::EncodedUtf8Size(text, count);
    // The slack covers the terminator as well.
    auto* narrow = static_cast<char*>(std::malloc(size + utf8::kEncodeSlack));
    if (narrow == nullptr) return nullptr;
    utf8::EncodeUtf8(text, count, narrow);
    narrow[size] = '\0';
    return narrow;
}

// The narrow text's wide form when it encodes back to exactly the same bytes,
// so that writing a result back loses nothing; otherwise NULL.
wchar_t* LosslessWideForm(char const* text) {
    support::MallocBuffer<wchar_t> wide(DecodeToWide(text));
    const support::MallocBuffer<char> again(EncodeToUtf8(wide.get()));
    if (again == nullptr || std::strcmp(again.get(), text) != 0) return nullptr;
    return wide.release();
}

// Overwrites the first occurrence of `find` with `replacement` until none is
// left. Returns whether anything was overwritten. The caller ensures that
// `replacement` is not longer than `find` and does not equal its start, so
// every pass changes the text and the loop ends.
bool ReplaceRepeatedly(wchar_t* text, wchar_t const* find, wchar_t const* replacement) {
    const std::size_t find_size = std::wcslen(find);
    const std::size_t replacement_size = std::wcslen(replacement);
    bool replaced = false;
    wchar_t* from = text;
    while (wchar_t* hit = std::wcsstr(from, find)) {
        std::wmemcpy(hit, replacement, replacement_size);
        replaced = true;
        // No occurrence starts before `hit`, and only windows that overlap the
        // overwritten characters can have changed: resuming there finds the
        // same first occurrence as a search from the beginning.
        const std::size_t back = find_size - 1;
        from = (static_cast<std::size_t>(hit - text) > back) ? hit - back : text;
    }
    return replaced;
}

}  // namespace

ZQStringConverter::ZQStringConverter() : ansiText(nullptr), unicodeText(nullptr) {}

ZQStringConverter::ZQStringConverter(char* text)
    : ansiText(Duplicate<char>(text)), unicodeText(nullptr) {}

ZQStringConverter::ZQStringConverter(wchar_t* text)
    : ansiText(nullptr), unicodeText(Duplicate<wchar_t>(text)) {}

ZQStringConverter::ZQStringConverter(ZQStringConverter& other)
    : ansiText(Duplicate<char>(other.ansiText)),
      unicodeText(Duplicate<wchar_t>(other.unicodeText)) {}

ZQStringConverter::~ZQStringConverter() {
    Reset(ansiText, static_cast<char*>(nullptr));
    Reset(unicodeText, static_cast<wchar_t*>(nullptr));
}

ZQStringConverter ZQStringConverter::operator+(char const* text) {
    ZQStringConverter joined;
    if (ansiText != nullptr) joined.ansiText = Join(ansiText, text);
    return joined;
}

ZQStringConverter ZQStringConverter::operator+(wchar_t const* text) {
    ZQStringConverter joined;
    if (unicodeText != nullptr) joined.unicodeText = Join(unicodeText, text);
    return joined;
}

ZQStringConverter ZQStringConverter::operator+(ZQStringConverter const& other) {
    ZQStringConverter joined;
    if (ansiText != nullptr && other.ansiText != nullptr) {
        joined.ansiText = Join(ansiText, other.ansiText);
    }
    if (unicodeText != nullptr && other.unicodeText != nullptr) {
        joined.unicodeText = Join(unicodeText, other.unicodeText);
    }
    return joined;
}

ZQStringConverter ZQStringConverter::operator=(char const* text) {
    Reset(ansiText, Duplicate<char>(text));
    return *this;
}

ZQStringConverter ZQStringConverter::operator=(wchar_t const* text) {
    Reset(unicodeText, Duplicate<wchar_t>(text));
    return *this;
}

ZQStringConverter ZQStringConverter::operator=(ZQStringConverter const& other) {
    if (&other != this) {
        if (other.ansiText != nullptr) Reset(ansiText, Duplicate<char>(other.ansiText));
        if (other.unicodeText != nullptr) {
            Reset(unicodeText, Duplicate<wchar_t>(other.unicodeText));
        }
    }
    return *this;
}

ZQStringConverter ZQStringConverter::operator+=(char const* text) {
    if (ansiText != nullptr) Reset(ansiText, Join(ansiText, text));
    return *this;
}

ZQStringConverter ZQStringConverter::operator+=(wchar_t const* text) {
    if (unicodeText != nullptr) Reset(unicodeText, Join(unicodeText, text));
    return *this;
}

ZQStringConverter ZQStringConverter::operator+=(ZQStringConverter const& other) {
    // Joined before either buffer is released, so appending an object to itself works.
    if (ansiText != nullptr && other.ansiText != nullptr) {
        Reset(ansiText, Join(ansiText, other.ansiText));
    }
    if (unicodeText != nullptr && other.unicodeText != nullptr) {
        Reset(unicodeText, Join(unicodeText, other.unicodeText));
    }
    return *this;
}

void ZQStringConverter::AnsiToUnicode(wchar_t*& out) { out = DecodeToWide(ansiText); }

void ZQStringConverter::UnicodeToAnsi(char*& out) { out = EncodeToUtf8(unicodeText); }

void ZQStringConverter::UnicodeToUtf8(char*& out) { out = EncodeToUtf8(unicodeText); }

void ZQStringConverter::Utf8ToUnicode(wchar_t*& out) { out = DecodeToWide(ansiText); }

void ZQStringConverter::Utf8ToAnsi(char*& out) {
    out = nullptr;
    wchar_t* wide = nullptr;
    Utf8ToUnicode(wide);
    const support::MallocBuffer<wchar_t> owned(wide);
    if (wide == nullptr) return;
    ZQStringConverter through;
    through = static_cast<wchar_t const*>(wide);
    through.UnicodeToAnsi(out);
}

void ZQStringConverter::AnsiToUtf8(char*& out) {
    out = nullptr;
    wchar_t* wide = nullptr;
    AnsiToUnicode(wide);
    const support::MallocBuffer<wchar_t> owned(wide);
    if (wide == nullptr) return;
    ZQStringConverter through;
    through = static_cast<wchar_t const*>(wide);
    through.UnicodeToUtf8(out);
}

int ZQStringConverter::ReplaceTo(wchar_t* find, wchar_t* replacement) {
    if (find == nullptr || replacement == nullptr) return -1;
    if (ansiText == nullptr && unicodeText == nullptr) return -1;
    const std::size_t find_size = std::wcslen(find);
    const std::size_t replacement_size = std::wcslen(replacement);
    if (replacement_size > find_size) return -1;
    // These would overwrite an occurrence with what it already holds, for ever.
    if (find_size == 0 || std::wmemcmp(find, replacement, replacement_size) == 0) return 0;

    if (unicodeText != nullptr) {
        ReplaceRepeatedly(unicodeText, find, replacement);
        return 0;
    }
    // Only a narrow text: replace in its wide form and write the result back,
    // unless that form would not give the same bytes again.
    const support::MallocBuffer<wchar_t> work(LosslessWideForm(ansiText));
    if (work != nullptr && ReplaceRepeatedly(work.get(), find, replacement)) {
        if (char* result = EncodeToUtf8(work.get())) Reset(ansiText, result);
    }
    return 0;
}

}  // namespace libzq::core
