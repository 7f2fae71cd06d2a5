#ifndef ZQ_BASE_CRYPTO_SHA1_H
#define ZQ_BASE_CRYPTO_SHA1_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_CRYPTO_SHA1_H
