// The Base64 decoder's paths, with and without the vector kernel, against a
// plain model of its rules, over texts that mix long runs, separators and
// characters outside the alphabet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/zq_base/crypto/base64_runs.h"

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

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Decodes into a buffer of exactly the size base64decode allocates, so that a
// write past it is caught by AddressSanitizer.
std::string DecodeWith(runs::RunsFunction kernel, const std::string& text) {
    // For 100 characters this is 78 bytes, three more than 25 groups can give; a text under four
    // characters still gets 3 bytes.
    std::unique_ptr<unsigned char, FreeDeleter> out(
        static_cast<unsigned char*>(std::malloc(text.size() / 4 * 3 + 3)));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = runs::DecodeTokens(p, p + text.size(), out.get(), kernel);
    return std::string(reinterpret_cast<const char*>(out.get()),
                       static_cast<std::size_t>(end - out.get()));
}

struct Path {
    const char* name;
    runs::RunsFunction kernel;
};

std::vector<Path> Paths() {
    // The null kernel selects the scalar path, so the comparisons with the model still run on a
    // CPU where HardwareRuns() returns null.
    std::vector<Path> paths{{"scalar", nullptr}};
    if (runs::RunsFunction hardware = runs::HardwareRuns()) paths.push_back({"vector", hardware});
    return paths;
}

std::string RandomAlphabetRun(std::mt19937_64& rng, std::size_t size) {
    std::string run;
    for (std::size_t i = 0; i < size; ++i) run += kAlphabet[rng() % 64];
    return run;
}

TEST(Base64DecoderPathsTest, EveryByteValueInsideALongRun) {
    std::mt19937_64 rng(7);
    for (int c = 1; c < 256; ++c) {
        // The offsets cover all four places in a group and both sides of the first 32-character
        // boundary. A separator at 5 also shifts the groups after it: the first 5 characters give
        // 3 bytes and the other 94 give 69.
        for (std::size_t at : {0u, 5u, 31u, 32u, 47u, 63u, 70u}) {
            std::string text = RandomAlphabetRun(rng, 100);
            text[at] = static_cast<char>(c);
            const std::string expected = ModelDecode(text);
            for (const Path& path : Paths()) {
                ASSERT_EQ(DecodeWith(path.kernel, text), expected)
                    << path.name << ", byte " << c << " at " << at;
            }
        }
    }
}

TEST(Base64DecoderPathsTest, MixedTextsMatchTheModel) {
    std::mt19937_64 rng(8);
    const std::string others = "\r\n\t =*-_.\x80\xff\x01";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int pieces = static_cast<int>(rng() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 2 == 0) {
                // About a third of the runs may reach 199 characters; the others have at most 8,
                // so tokens often end in the middle of a group.
                text += RandomAlphabetRun(rng, rng() % 3 == 0 ? rng() % 200 : rng() % 9);
            } else {
                for (std::size_t n = rng() % 4 + 1; n > 0; --n)
                    text += others[rng() % others.size()];
            }
        }
        const std::string expected = ModelDecode(text);
        for (const Path& path : Paths()) {
            ASSERT_EQ(DecodeWith(path.kernel, text), expected) << path.name << ", round " << round;
        }
    }
}

TEST(Base64DecoderPathsTest, DecoderUsesTheVectorKernelWhereThereIsOne) {
    // Without a vector kernel both sides must be null; the skip then makes it visible that the
    // other tests covered only the scalar path.
    EXPECT_EQ(runs::BestRuns(), runs::HardwareRuns());
    if (!runs::HardwareRuns()) GTEST_SKIP() << "this CPU has no AVX2; only the scalar path ran";
}

}  // namespace
