#include "core/zq_base/platform/ffmpeg_support.h"

namespace libzq::platform::ffmpeg {
namespace {

// Opening a local file takes milliseconds; a deadline this far off only ends
// reads that would otherwise never return.
constexpr std::chrono::seconds kDeadline{10};

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string& path) {
    if (path.empty()) return nullptr;
    std::unique_ptr<InputFile> input(new InputFile());
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return nullptr;
    // Set before the file is opened, so that the open itself is bounded too.
    input->RestartDeadline();
    context->interrupt_callback.callback = &InputFile::Interrupted;
    context->interrupt_callback.opaque = input.get();
    context->probesize = 5 * 1000 * 1000;
    context->format_probesize = 1 << 20;
    context->max_analyze_duration = 5 * AV_TIME_BASE;
    DictionaryPtr options;
    // A playlist or a reference inside the file must not reach the network.
    options.Set("protocol_whitelist", "file");
    // The "file:" prefix keeps a name such as "http:clip" or "concat:a|b" a plain path.
    const std::string url = "file:" + path;
    // On failure FFmpeg frees the context and sets the pointer to NULL.
    if (avformat_open_input(&context, url.c_str(), nullptr, options.address()) < 0) return nullptr;
    input->format_.reset(context);
    return input;
}

void InputFile::RestartDeadline() { deadline_ = std::chrono::steady_clock::now() + kDeadline; }

void InputFile::EnsureStreamInfo() {
    if (stream_info_tried_) return;
    stream_info_tried_ = true;
    RestartDeadline();
    avformat_find_stream_info(format_.get(), nullptr);
}

int InputFile::Interrupted(void* opaque) {
    const InputFile* input = static_cast<const InputFile*>(opaque);
    return std::chrono::steady_clock::now() > input->deadline_ ? 1 : 0;
}

}  // namespace libzq::platform::ffmpeg
