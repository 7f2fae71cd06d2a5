#ifndef ZQ_BASE_STRING_STRING_HELPER_H
#define ZQ_BASE_STRING_STRING_HELPER_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_STRING_STRING_HELPER_H
