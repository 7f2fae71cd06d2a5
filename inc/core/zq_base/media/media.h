#ifndef ZQ_BASE_MEDIA_MEDIA_H
#define ZQ_BASE_MEDIA_MEDIA_H

#include <cstdint>

#include "core/zq_base/export.h"

namespace libzq::core {

// The record through which a host receives a media file's metadata.
//
// The host allocates it with malloc, hands it to one fill function of ZQMedia,
// reads the fields and releases it with ZQMedia::free_media_tag. A fill
// function first clears every field without releasing anything, so a record
// is filled once: filling one that still holds buffers loses them.
//
// Each pointer field is NULL or owns a malloc'ed buffer; free_media_tag frees
// all eight, the reserved ones included when a host put buffers there.
struct MediaTag {
    std::uint64_t duration_ms;  // milliseconds, always whole seconds times 1000
    std::uint64_t reserved;     // never filled; 0 after a fill call
    // Four-character code of the video codec, first character in the most
    // significant byte ('avc1' is 0x61766331); 0 when there is none.
    std::int32_t media_subtype;
    void* reserved_ptr1;  // never set; NULL after a fill call
    char* title;          // UTF-8, NUL-terminated
    char* album;          // UTF-8, NUL-terminated (audio files only)
    void* reserved_ptr2;
    char* artist;  // UTF-8, NUL-terminated (audio files only)
    void* reserved_ptr3;
    void* reserved_ptr4;
    // Image bytes followed by one zero byte: a JPEG frame image for a video
    // file, the embedded artwork for an audio file.
    char* artwork;
    std::int32_t artwork_len;  // image bytes in `artwork`, the zero byte not counted
};

// Media metadata through the platform's media services. Static functions only.
class ZQ_EXPORT ZQMedia {
public:
    // Fills `tag` for the video file at `path` (UTF-8, used as given: no '~'
    // expansion). Always returns 0; the outcome shows in the fields:
    // - title: the file name (the text after the last backslash, else after
    //   the last '/') cut before its last '.'; set even when the file cannot
    //   be read;
    // - duration_ms: the duration in seconds, in single precision, truncated
    //   to whole seconds, times 1000; 0 when unknown;
    // - media_subtype: the codec code of the last video track, 0 without one;
    // - artwork/artwork_len: a JPEG (quality 0.7) of the picture shown at or
    //   before a quarter of the duration, decoded from the last key frame at
    //   or before that time (from the first picture when the file tells no
    //   duration, as raw streams do), as displayed, for the codecs SVQ1, SVQ3,
    //   avc1, h263, hvc1, mp1v, mp2v and mp4v only; else NULL and 0.
    // album and artist stay NULL, the reserved fields 0 and NULL. A path that
    // is no regular file (a FIFO, a device, a socket, a directory) is not
    // opened, and gives the title only. A NULL `tag` is ignored; a NULL
    // `path` leaves the cleared record.
    static int video_media_info(MediaTag* tag, char* path);

    // Fills `tag` for the audio file at `path` (UTF-8; a leading '~' is
    // expanded for reading the file, not for the title). Always returns 0:
    // - a file that cannot be opened as audio: "AudioFileOpenURL failed" in
    //   the system log; when the file name (as for video_media_info) has at
    //   least four characters, the path goes to the process log
    //   ("ZQMedia::auido_media_info media_path = %s", while ZQLogger runs) and
    //   title is the name less its last four characters; all else 0 or NULL;
    // - otherwise, from the file's tags: artist, album (NULL when missing or
    //   the text "NULL"), duration_ms (whole seconds times 1000) and the
    //   embedded artwork as getArtwork finds it; title is the name less its
    //   last four characters when ".m4r" (any case of m and r) occurs anywhere
    //   in the path, else the title tag, else the last path component without
    //   its extension.
    // Texts are UTF-8 and read as they were written: ID3v2 frames declared
    // Latin-1 hold Latin-1, unless all of the tag's such frames read as
    // Chinese in GBK or GB18030 (nothing but pairs of bytes 0xA1-0xFE and
    // GB18030 four-byte sequences, two pairs in a row somewhere, giving only
    // CJK ideographs, CJK punctuation and full-width forms); the 8-bit texts of
    // ID3v1 tags and RIFF INFO chunks are Latin-1 or GBK by the same rule.
    // A path that is no regular file takes the path of a file that cannot be
    // opened, at once. Failed probes of the ID3 tag only add lines to the
    // system log. media_subtype and the reserved fields stay 0 and NULL.
    static int auido_media_info(MediaTag* tag, char* path);

    // Finds the embedded artwork of the media file at `url`; on Linux `url`
    // points to the file's path, NUL-terminated UTF-8 (no '~' expansion).
    // The first metadata item whose common key is "artwork" decides:
    // - none, or that item in the iTunes key space (MP4 'covr'): returns -1,
    //   `data` and `len` untouched;
    // - otherwise returns 0; when the item has bytes, `len` receives their
    //   count and `data` a malloc'ed copy followed by one zero byte (a zero-
    //   byte item gives `len` 0 and a one-byte buffer), which the caller
    //   frees; without bytes both stay untouched.
    static int getArtwork(void* url, char*& data, int& len);

    // Frees every non-NULL pointer field of `tag`, then `tag` itself, all with
    // free. `tag` is invalid afterwards. NULL is ignored.
    static void free_media_tag(MediaTag* tag);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_MEDIA_MEDIA_H
