/*
 * Compresses an RGB image with TurboJPEG after checking that the pixel buffer covers the stated
 * size. The compressor handle and the buffer allocated by the library are both owned by smart
 * pointers, so early returns release them too, and the caller gets a copy of the bytes.
 */
#include "core/zq_base/platform/jpeg_encoder.h"

#include <turbojpeg.h>

#include <cmath>
#include <memory>

namespace libzq::platform {
namespace {

struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using CompressorPtr = std::unique_ptr<void, CompressorDeleter>;

struct JpegBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using JpegBufferPtr = std::unique_ptr<unsigned char, JpegBufferDeleter>;

int EncoderQuality(float quality) {
    if (!std::isfinite(quality)) return 75;
    long scaled = std::lround(static_cast<double>(quality) * 100.0);
    // TurboJPEG takes qualities from 1 to 100, so 0.0 is raised to 1.
    if (scaled < 1) return 1;
    if (scaled > 100) return 100;
    return static_cast<int>(scaled);
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const RgbImage& image, float quality) {
    if (image.width <= 0 || image.height <= 0 || image.stride < image.width * 3 ||
        image.pixels.size() < static_cast<std::size_t>(image.stride) * image.height) {
        return {};
    }
    CompressorPtr compressor(tjInitCompress());
    if (!compressor) return {};
    // A null pointer makes TurboJPEG allocate the output itself, which is why tjFree has to
    // release it.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    int status =
        tjCompress2(compressor.get(), image.pixels.data(), image.width, image.stride, image.height,
                    TJPF_RGB, &output, &size, TJSAMP_420, EncoderQuality(quality), TJFLAG_FASTDCT);
    // Taken over before the status is tested, so that a buffer left by a failed call is freed as
    // well.
    JpegBufferPtr owned(output);
    if (status != 0 || output == nullptr || size == 0) return {};
    return std::vector<std::uint8_t>(output, output + size);
}

}  // namespace libzq::platform
