#ifndef ZQ_FUZZ_SCRATCH_FILE_H
#define ZQ_FUZZ_SCRATCH_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

// Writes one input to a file for the targets that read files; false when it could not.
inline bool WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool whole = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && whole;
}

#endif  // ZQ_FUZZ_SCRATCH_FILE_H
