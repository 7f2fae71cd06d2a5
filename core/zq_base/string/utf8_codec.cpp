#include "core/zq_base/string/utf8_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/zq_base/string/utf8_kernels.h"

namespace libzq::core::utf8 {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

inline std::uint32_t Load32(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

const utf8_kernels::Kernels& KernelsFor(Kernels which) {
    static const utf8_kernels::Kernels hardware = utf8_kernels::HardwareKernels();
    static constexpr utf8_kernels::Kernels none{};
    return which == Kernels::kBest ? hardware : none;
}

// ---------------------------------------------------------------------------
// Decoding

// Where decoded characters go: into a buffer, or only counted. Both passes of
// a decoding walk the bytes through the same code.
struct WriteCharacters {
    wchar_t* at;
    void operator()(std::uint32_t value) { *at++ = static_cast<wchar_t>(value); }
};

struct CountCharacters {
    std::size_t count = 0;
    void operator()(std::uint32_t) { ++count; }
};

// The decoder table's state between bytes.
struct DecoderState {
    int pending = 0;
    std::uint32_t value = 0;
};

// One byte through the full decoder table.
template <typename Emit>
inline void DecodeByte(unsigned b, DecoderState& state, Emit& emit) {
    if (b < 0x80) {
        emit(b);
        state = DecoderState{};
    } else if (b < 0xC0) {
        if (state.pending == 0) {
            emit(kReplacement);
        } else {
            state.value = (state.value << 6) | (b & 0x3F);
            if (--state.pending == 0) {
                emit(state.value);
                state.value = 0;
            }
        }
    } else if (b < 0xF0) {
        if (state.pending != 0) {
            // A two- or three-byte lead inside a sequence starts nothing.
            emit(kReplacement);
            state = DecoderState{};
        } else if (b < 0xE0) {
            state = DecoderState{1, b & 0x1F};
        } else {
            state = DecoderState{2, b & 0x0F};
        }
    } else if (b < 0xF8) {
        state = DecoderState{3, b & 0x07};
    } else if (b < 0xFC) {
        state = DecoderState{4, b & 0x03};
    } else if (b < 0xFE) {
        state = DecoderState{5, b & 0x01};
    }
    // FE and FF are skipped; a pending sequence goes on with the next byte.
}

// With no sequence pending, a well-formed sequence of one to four bytes gives
// the same value through the table as read whole, which the fast paths do.
// Per lead byte, the sequence length (0: not such a lead); per length, the
// lead's payload bits, the continuation-byte test and the final shift.
constexpr std::array<unsigned char, 256> MakeSequenceLength() {
    std::array<unsigned char, 256> table{};
    for (int b = 0x00; b <= 0x7F; ++b) table[b] = 1;
    for (int b = 0xC0; b <= 0xDF; ++b) table[b] = 2;
    for (int b = 0xE0; b <= 0xEF; ++b) table[b] = 3;
    for (int b = 0xF0; b <= 0xF7; ++b) table[b] = 4;
    return table;
}
constexpr std::array<unsigned char, 256> kSequenceLength = MakeSequenceLength();
constexpr std::uint32_t kLeadPayload[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
constexpr std::uint32_t kContinuationMask[5] = {0, 0, 0xC000, 0xC0C000, 0xC0C0C000};
constexpr std::uint32_t kContinuationBits[5] = {1, 0, 0x8000, 0x808000, 0x80808000};
constexpr unsigned kFinalShift[5] = {0, 18, 12, 6, 0};

// The value of the sequence whose first four bytes are the little-endian
// `word`, given its length (meaningless for length 0).
inline std::uint32_t SequenceValue(std::uint32_t word, unsigned length) {
    const std::uint32_t value = ((word & kLeadPayload[length]) << 18) | ((word >> 8 & 0x3F) << 12) |
                                ((word >> 16 & 0x3F) << 6) | (word >> 24 & 0x3F);
    return value >> kFinalShift[length];
}

// Bytes of whole sequences taken one by one before the kernels are asked again.
constexpr std::ptrdiff_t kSequenceRun = 16;

// Decodes whole well-formed sequences for up to about kSequenceRun bytes,
// stopping before a malformed one and before the last three bytes; returns
// where it stopped.
template <typename Emit>
inline const unsigned char* DecodeSequences(const unsigned char* p, const unsigned char* end,
                                            Emit& emit) {
    const unsigned char* const stop = end - p > kSequenceRun ? p + kSequenceRun : end;
    while (p < stop && end - p >= 4) {
        const std::uint32_t word = Load32(p);
        const unsigned length = kSequenceLength[*p];
        if ((word & kContinuationMask[length]) != kContinuationBits[length]) break;
        emit(SequenceValue(word, length));
        p += length;
    }
    return p;
}

// The decoder's walk over [p, end): wherever no sequence is pending,
// `take_sequences(p)` takes what well-formed sequences it can and returns
// where it stopped; the table takes the byte where it takes none.
template <typename Emit, typename TakeSequences>
void WalkDecoder(const unsigned char* p, const unsigned char* end, Emit& emit,
                 TakeSequences take_sequences) {
    DecoderState state;
    while (p != end) {
        if (state.pending == 0) {
            const unsigned char* const taken = take_sequences(p);
            if (taken != p) {
                p = taken;
                continue;
            }
        }
        DecodeByte(*p++, state, emit);
    }
    if (state.pending != 0) emit(kReplacement);
}

const unsigned char* Bytes(const char* in) { return reinterpret_cast<const unsigned char*>(in); }

// ---------------------------------------------------------------------------
// Encoding

// Encoded length by signed value, negative values one byte. Comparisons
// rather than branches: in mixed text the length is unpredictable.
inline unsigned EncodedLength(std::int32_t x) {
    return 1 + static_cast<unsigned>(x > 0x7F) + static_cast<unsigned>(x > 0x7FF) +
           static_cast<unsigned>(x > 0xFFFF) + static_cast<unsigned>(x > 0x1FFFFF) +
           static_cast<unsigned>(x > 0x3FFFFFF);
}

// The bytes of a value from 0 to 0xFFFF, first byte lowest, chosen without branches.
inline std::uint64_t BmpBytes(std::uint32_t x) {
    const std::uint32_t two = (0xC0 | x >> 6) | (0x80 | (x & 0x3F)) << 8;
    const std::uint32_t three =
        (0xE0 | x >> 12) | (0x80 | (x >> 6 & 0x3F)) << 8 | (0x80 | (x & 0x3F)) << 16;
    return x > 0x7FF ? three : (x > 0x7F ? two : x);
}

// The bytes of any value by the encoder table, first byte lowest.
inline std::uint64_t AnyBytes(std::int32_t x, unsigned length) {
    static constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (length == 1) return static_cast<std::uint8_t>(x);
    const auto bits = static_cast<std::uint32_t>(x);
    std::uint64_t word = kLeadMark[length] | (bits >> (6 * (length - 1)));
    for (unsigned k = 1; k < length; ++k) {
        word |= static_cast<std::uint64_t>(0x80 | ((bits >> (6 * (length - 1 - k))) & 0x3F))
                << (8 * k);
    }
    return word;
}

// Characters encoded per block: their bytes are built first (a loop the
// compiler vectorises) and stored after, so that no load waits on a store
// whose address depends on earlier lengths.
constexpr std::size_t kEncodeBlock = 64;

inline bool AllBmp(const wchar_t* chars, std::size_t count) {
    std::uint32_t beyond = 0;
    for (std::size_t k = 0; k < count; ++k) beyond |= static_cast<std::uint32_t>(chars[k]) >> 16;
    return beyond == 0;
}

// Each character's bytes stored as four, `length` of them kept: the rest fall
// on the next character's bytes or in the slack.
inline void EncodeBmpBlock(const wchar_t* chars, std::size_t count, unsigned char*& o) {
    std::uint32_t words[kEncodeBlock];
    unsigned char lengths[kEncodeBlock];
    for (std::size_t k = 0; k < count; ++k) {
        const auto x = static_cast<std::uint32_t>(chars[k]);
        lengths[k] = static_cast<unsigned char>(1 + (x > 0x7F) + (x > 0x7FF));
        words[k] = static_cast<std::uint32_t>(BmpBytes(x));
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < count; ++k) {
        std::memcpy(o, &words[k], sizeof words[k]);
        o += lengths[k];
    }
}

// As EncodeBmpBlock, for any values: eight bytes stored for each.
inline void EncodeAnyBlock(const wchar_t* chars, std::size_t count, unsigned char*& o) {
    for (std::size_t k = 0; k < count; ++k) {
        const auto x = static_cast<std::int32_t>(chars[k]);
        const unsigned length = EncodedLength(x);
        const std::uint64_t word = AnyBytes(x, length);
        std::memcpy(o, &word, sizeof word);
        o += length;
    }
}

}  // namespace

std::size_t DecodedUtf8Length(const char* in, std::size_t size, Kernels kernels) {
    const utf8_kernels::CountRunsFunction count_runs = KernelsFor(kernels).count_runs;
    const unsigned char* const end = Bytes(in) + size;
    CountCharacters counter;
    WalkDecoder(Bytes(in), end, counter, [&](const unsigned char* p) {
        if (count_runs != nullptr) p = count_runs(p, end, counter.count);
        return DecodeSequences(p, end, counter);
    });
    return counter.count;
}

std::size_t DecodeUtf8(const char* in, std::size_t size, wchar_t* out, std::size_t room,
                       Kernels kernels) {
    const utf8_kernels::DecodeRunsFunction decode_runs = KernelsFor(kernels).decode_runs;
    const unsigned char* const end = Bytes(in) + size;
    const wchar_t* const out_end = out + room;
    WriteCharacters writer{out};
    WalkDecoder(Bytes(in), end, writer, [&](const unsigned char* p) {
        if (decode_runs != nullptr) p = decode_runs(p, end, writer.at, out_end);
        return DecodeSequences(p, end, writer);
    });
    return static_cast<std::size_t>(writer.at - out);
}

std::size_t DecodeUtf8ByTable(const char* in, std::size_t size, wchar_t* out) {
    WriteCharacters writer{out};
    WalkDecoder(Bytes(in), Bytes(in) + size, writer, [](const unsigned char* p) { return p; });
    return static_cast<std::size_t>(writer.at - out);
}

std::size_t EncodedUtf8Size(const wchar_t* in, std::size_t count, Kernels kernels) {
    const utf8_kernels::EncodedSizeFunction encoded_size = KernelsFor(kernels).encoded_size;
    std::size_t total = 0;
    std::size_t done = encoded_size != nullptr ? encoded_size(in, count, total) : 0;
    // Summed in 32 bits over runs short enough not to overflow, which lets
    // the compiler vectorise the loop.
    constexpr std::size_t kRun = std::size_t{1} << 26;
    for (; done < count; done += kRun) {
        const std::size_t run = count - done < kRun ? count - done : kRun;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < run; ++i) {
            sum += EncodedLength(static_cast<std::int32_t>(in[done + i]));
        }
        total += sum;
    }
    return total;
}

std::size_t EncodeUtf8(const wchar_t* in, std::size_t count, char* out, Kernels kernels) {
    const utf8_kernels::EncodeBmpFunction encode_bmp = KernelsFor(kernels).encode_bmp;
    auto* o = reinterpret_cast<unsigned char*>(out);
    for (std::size_t done = 0; done < count;) {
        const std::size_t block = count - done < kEncodeBlock ? count - done : kEncodeBlock;
        const wchar_t* const chars = in + done;
        if (AllBmp(chars, block)) {
            const std::size_t encoded = encode_bmp != nullptr ? encode_bmp(chars, block, o) : 0;
            EncodeBmpBlock(chars + encoded, block - encoded, o);
        } else {
            EncodeAnyBlock(chars, block, o);
        }
        done += block;
    }
    return static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace libzq::core::utf8
