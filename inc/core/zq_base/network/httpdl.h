#ifndef ZQ_BASE_NETWORK_HTTPDL_H
#define ZQ_BASE_NETWORK_HTTPDL_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_NETWORK_HTTPDL_H
