#ifndef ZQ_BASE_PLATFORM_RGB_IMAGE_H
#define ZQ_BASE_PLATFORM_RGB_IMAGE_H

#include <cstdint>
#include <vector>

namespace libzq::platform {

// An 8-bit RGB image, three bytes a pixel, rows `stride` bytes apart
// (stride >= 3 * width), top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_RGB_IMAGE_H
