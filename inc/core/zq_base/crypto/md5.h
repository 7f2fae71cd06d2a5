#ifndef ZQ_BASE_CRYPTO_MD5_H
#define ZQ_BASE_CRYPTO_MD5_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_CRYPTO_MD5_H
