#ifndef ZQ_BASE_NETWORK_SHARED_FIELDS_H
#define ZQ_BASE_NETWORK_SHARED_FIELDS_H

#include <atomic>

#include "core/zq_base/network/httpdl.h"

// The downloader's fields that several threads touch while a download runs
// (workers, the queue keeper, a host thread calling Stop), each read and
// written in one way. The fields themselves are plain members whose layout is
// fixed, so they are shared through std::atomic_ref here and nowhere else.
namespace libzq::core::net {

// A record's next offset: a worker advances it once its bytes are in the file.
inline long long LoadCurPos(DownloadUserData_t& record) {
    return std::atomic_ref<long long>(record.curPos).load(std::memory_order_acquire);
}
inline void StoreCurPos(DownloadUserData_t& record, long long offset) {
    std::atomic_ref<long long>(record.curPos).store(offset, std::memory_order_release);
}

// The byte counter behind GetDownloadedSize() and the progress reports.
inline long long LoadCount(long long& counter) {
    return std::atomic_ref<long long>(counter).load();
}
inline void StoreCount(long long& counter, long long bytes) {
    std::atomic_ref<long long>(counter).store(bytes);
}
inline void AddToCount(long long& counter, long long bytes) {
    std::atomic_ref<long long>(counter).fetch_add(bytes);
}

// The index of the next record of a pass; each call hands out one.
inline int TakeIndex(int& next) { return std::atomic_ref<int>(next).fetch_add(1); }
inline void ResetIndex(int& next) { std::atomic_ref<int>(next).store(0); }

// `downloading`, which Stop() clears from any thread.
inline bool LoadFlag(bool& flag) { return std::atomic_ref<bool>(flag).load(); }
inline void StoreFlag(bool& flag, bool value) { std::atomic_ref<bool>(flag).store(value); }

}  // namespace libzq::core::net

#endif  // ZQ_BASE_NETWORK_SHARED_FIELDS_H
