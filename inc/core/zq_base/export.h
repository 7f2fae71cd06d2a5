#ifndef ZQ_BASE_EXPORT_H
#define ZQ_BASE_EXPORT_H

// ZQ_EXPORT marks the library's interface. The library is built with hidden
// visibility, so anything without this mark stays inside libzq_base.so.
#if defined(ZQ_BASE_STATIC)
#define ZQ_EXPORT
#elif defined(__GNUC__) || defined(__clang__)
#define ZQ_EXPORT __attribute__((visibility("default")))
#else
#define ZQ_EXPORT
#endif

#endif  // ZQ_BASE_EXPORT_H
