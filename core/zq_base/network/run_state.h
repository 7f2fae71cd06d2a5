#ifndef ZQ_BASE_NETWORK_RUN_STATE_H
#define ZQ_BASE_NETWORK_RUN_STATE_H

#include <mutex>
#include <string>
#include <vector>

#include "core/zq_base/network/curl_support.h"
#include "core/zq_base/network/httpdl.h"

namespace libzq::core {

// What the downloader keeps beside its documented members.
struct HttpDownloader::RunState {
    // Header lists of the transfer handles made so far, one per distinct
    // header line; they live as long as the downloader, so a handle released
    // with a bare curl_easy_cleanup() leaves nothing behind.
    std::mutex headerListsMutex;
    std::vector<std::pair<std::string, net::CurlSlist>> headerLists;

    // Validators of the last successful probe, and those the queue was built for.
    net::Validators probed;
    net::Validators queued;
};

}  // namespace libzq::core

#endif  // ZQ_BASE_NETWORK_RUN_STATE_H
