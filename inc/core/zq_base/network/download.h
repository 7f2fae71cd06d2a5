#ifndef ZQ_BASE_NETWORK_DOWNLOAD_H
#define ZQ_BASE_NETWORK_DOWNLOAD_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_NETWORK_DOWNLOAD_H
