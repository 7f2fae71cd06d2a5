#ifndef ZQ_BASE_MEDIA_MEDIA_H
#define ZQ_BASE_MEDIA_MEDIA_H

#include "core/zq_base/export.h"

#endif  // ZQ_BASE_MEDIA_MEDIA_H
