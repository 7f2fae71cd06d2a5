// The Base64 decoder's paths: the portable one against a plain model of the
// rules and against the bytes encoded texts came from, and the vector kernel,
// where there is one, against the portable path, over texts that mix long
// runs, separators and characters outside the alphabet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/zq_base/crypto/base64_runs.h"
#include "core/zq_base/support/malloc_buffer.h"
#include "reference.h"

namespace {

namespace runs = libzq::core::base64_runs;

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsSeparator(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

// A character outside the alphabet gives -1 instead of ending the decode, because the model still
// feeds that value into neighbouring bytes.
int Entry(char c) {
    const std::size_t at = kAlphabet.find(c);
    return c != '\0' && at != std::string::npos ? static_cast<int>(at) : -1;
}

// The rules as they read: split into tokens, decode each token's whole groups of
// four, write a byte only when the character ending it is in the alphabet.
std::string ModelDecode(const std::string& text) {
    std::string bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t token_end = i;
        while (token_end < text.size() && !IsSeparator(text[token_end])) ++token_end;
        // One to three characters left at the end of a token form no group and are dropped; the
        // jump to token_end below keeps them from joining the next token.
        for (; i + 4 <= token_end; i += 4) {
            const int e0 = Entry(text[i]), e1 = Entry(text[i + 1]);
            const int e2 = Entry(text[i + 2]), e3 = Entry(text[i + 3]);
            // A byte depends on the validity of its ending character only, so a -1 can still enter
            // from the left. "=QUJ" has the values -1, 16, 20, 9: the first byte is (-4 + 1) &
            // 0xFF = 0xFD, then come 0x05 and 0x09.
            if (e1 >= 0) bytes += static_cast<char>(((e0 << 2) + (e1 >> 4)) & 0xFF);
            if (e2 >= 0) bytes += static_cast<char>(((e1 << 4) + (e2 >> 2)) & 0xFF);
            if (e3 >= 0) bytes += static_cast<char>(((e2 << 6) + e3) & 0xFF);
        }
        i = token_end;
    }
    return bytes;
}

// Decodes into a buffer of the size base64decode allocates, so that a write
// past it is caught by AddressSanitizer.
std::string DecodeWith(runs::RunsFunction kernel, const std::string& text) {
    libzq::support::MallocBuffer<unsigned char> out(
        static_cast<unsigned char*>(std::malloc(runs::DecodedRoom(text.size()))));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = runs::DecodeTokens(p, p + text.size(), out.get(), kernel);
    return std::string(reinterpret_cast<const char*>(out.get()),
                       static_cast<std::size_t>(end - out.get()));
}

std::string RandomAlphabetRun(std::mt19937_64& rng, std::size_t size) {
    std::string run;
    for (std::size_t i = 0; i < size; ++i) run += kAlphabet[rng() % 64];
    return run;
}

// Long runs of the alphabet with each byte value in turn at places before,
// inside and after a vector block.
std::vector<std::string> TextsWithEveryByteValue() {
    std::mt19937_64 rng(7);
    std::vector<std::string> texts;
    for (int c = 1; c < 256; ++c) {
        for (std::size_t at : {0u, 5u, 31u, 32u, 47u, 63u, 70u}) {
            std::string text = RandomAlphabetRun(rng, 100);
            text[at] = static_cast<char>(c);
            texts.push_back(text);
        }
    }
    return texts;
}

std::vector<std::string> MixedTexts() {
    std::mt19937_64 rng(8);
    const std::string others = "\r\n\t =*-_.\x80\xff\x01";
    std::vector<std::string> texts;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int pieces = static_cast<int>(rng() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 2 == 0) {
                text += RandomAlphabetRun(rng, rng() % 3 == 0 ? rng() % 200 : rng() % 9);
            } else {
                for (std::size_t n = rng() % 4 + 1; n > 0; --n)
                    text += others[rng() % others.size()];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// Encoded random bytes of many lengths, some cut into lines of 76 characters.
struct Encoded {
    std::string text;
    std::string bytes;
};

std::vector<Encoded> EncodedTexts() {
    std::mt19937_64 rng(9);
    std::vector<Encoded> encoded;
    for (std::size_t length = 1; length <= 400; length += 1 + length / 16) {
        const std::vector<unsigned char> bytes = zq_test::RandomBytes(rng, length);
        const std::string text = zq_test::OpenSslBase64(bytes.data(), bytes.size());
        const std::string original(bytes.begin(), bytes.end());
        encoded.push_back({text, original});
        std::string lines;
        for (std::size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
        encoded.push_back({lines, original});
    }
    return encoded;
}

TEST(Base64DecoderPathsTest, PortablePathMatchesTheModel) {
    for (const std::vector<std::string>& texts : {TextsWithEveryByteValue(), MixedTexts()}) {
        for (const std::string& text : texts) {
            ASSERT_EQ(DecodeWith(nullptr, text), ModelDecode(text)) << text;
        }
    }
}

TEST(Base64DecoderPathsTest, PortablePathGivesBackTheEncodedBytes) {
    for (const Encoded& e : EncodedTexts()) {
        ASSERT_EQ(DecodeWith(nullptr, e.text), e.bytes) << e.text;
    }
}

TEST(Base64DecoderPathsTest, VectorKernelMatchesThePortablePath) {
    const runs::RunsFunction vector = runs::HardwareRuns();
    if (vector == nullptr) GTEST_SKIP() << "this CPU has no AVX2";
    std::vector<std::string> texts = TextsWithEveryByteValue();
    for (const std::string& text : MixedTexts()) texts.push_back(text);
    for (const Encoded& e : EncodedTexts()) texts.push_back(e.text);
    for (const std::string& text : texts) {
        ASSERT_EQ(DecodeWith(vector, text), DecodeWith(nullptr, text)) << text;
    }
}

}  // namespace
