#include <gtest/gtest.h>

#include <cstdlib>

#include "core/zq_base/media/media.h"

namespace {

using libzq::core::MediaTag;
using libzq::core::ZQMedia;

MediaTag* NewEmptyTag() {
    auto* tag = static_cast<MediaTag*>(std::malloc(sizeof(MediaTag)));
    *tag = MediaTag{};
    return tag;
}

// Once freed, the record leaves nothing to look at. Outside the address sanitizer
// this shows only that free_media_tag takes a record with every field unset and one
// with every field set (the C library aborts on many bad frees). That it leaves no
// buffer behind is shown by the sanitizer's leak check at exit, which fails the run;
// hence this program's label: ctest --preset asan -L leak-check.
TEST(FreeMediaTagTest, ReleasesEveryPointerFieldAndTheRecord) {
    ZQMedia::free_media_tag(NewEmptyTag());

    MediaTag* tag = NewEmptyTag();
    tag->reserved_ptr1 = std::malloc(1);
    tag->title = static_cast<char*>(std::malloc(2));
    tag->album = static_cast<char*>(std::malloc(3));
    tag->reserved_ptr2 = std::malloc(4);
    tag->artist = static_cast<char*>(std::malloc(5));
    tag->reserved_ptr3 = std::malloc(6);
    tag->reserved_ptr4 = std::malloc(7);
    tag->artwork = static_cast<char*>(std::malloc(8));
    ZQMedia::free_media_tag(tag);
}

}  // namespace
