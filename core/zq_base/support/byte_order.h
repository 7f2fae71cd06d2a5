#ifndef ZQ_BASE_SUPPORT_BYTE_ORDER_H
#define ZQ_BASE_SUPPORT_BYTE_ORDER_H

// Words read from and written to bytes in a fixed order, whatever the CPU's:
// MD5 counts little-endian, SHA-1 and Base64's groups big-endian. Each is one
// unaligned load or store and, where the orders differ, one byte swap.

#include <bit>
#include <cstdint>
#include <cstring>

namespace libzq::support {
namespace byte_order_detail {

template <typename Word>
constexpr Word Swapped(Word v) {
    if constexpr (sizeof(Word) == 8) {
        return __builtin_bswap64(v);
    } else {
        return __builtin_bswap32(v);
    }
}

template <std::endian order, typename Word>
inline Word Load(const unsigned char* p) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native != order) v = Swapped(v);
    return v;
}

template <std::endian order, typename Word>
inline void Store(unsigned char* p, Word v) {
    if constexpr (std::endian::native != order) v = Swapped(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order_detail

inline std::uint32_t LoadLittleEndian32(const unsigned char* p) {
    return byte_order_detail::Load<std::endian::little, std::uint32_t>(p);
}
inline std::uint32_t LoadBigEndian32(const unsigned char* p) {
    return byte_order_detail::Load<std::endian::big, std::uint32_t>(p);
}
inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
    return byte_order_detail::Load<std::endian::big, std::uint64_t>(p);
}

inline void StoreLittleEndian32(unsigned char* p, std::uint32_t v) {
    byte_order_detail::Store<std::endian::little>(p, v);
}
inline void StoreBigEndian32(unsigned char* p, std::uint32_t v) {
    byte_order_detail::Store<std::endian::big>(p, v);
}
inline void StoreBigEndian64(unsigned char* p, std::uint64_t v) {
    byte_order_detail::Store<std::endian::big>(p, v);
}

}  // namespace libzq::support

#endif  // ZQ_BASE_SUPPORT_BYTE_ORDER_H
