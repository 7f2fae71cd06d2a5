#ifndef ZQ_BASE_CRYPTO_BASE64_H
#define ZQ_BASE_CRYPTO_BASE64_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_CRYPTO_BASE64_H
