#ifndef ZQ_BASE_PLATFORM_JPEG_ENCODER_H
#define ZQ_BASE_PLATFORM_JPEG_ENCODER_H

#include <cstdint>
#include <vector>

#include "core/zq_base/platform/rgb_image.h"

namespace libzq::platform {

// Encodes `image` as one baseline JPEG (JFIF, 4:2:0 chroma). `quality` is the
// lossy-compression quality from 0 (smallest) to 1 (best); 0.7 is encoder
// quality 70. Returns the JPEG bytes, or an empty vector when the image is
// empty or the encoder fails.
std::vector<std::uint8_t> EncodeJpeg(const RgbImage& image, float quality);

}  // namespace libzq::platform

#endif  // ZQ_BASE_PLATFORM_JPEG_ENCODER_H
