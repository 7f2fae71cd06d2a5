#ifndef ZQ_BASE_SERVICE_LOCAL_SERVICE_H
#define ZQ_BASE_SERVICE_LOCAL_SERVICE_H

#include "core/zq_base/export.h"

namespace libzq::core {

// Entry points for a local service that this library does not run: both
// ignore their text (NULL included), do nothing and return 0.
class ZQ_EXPORT ZQLocalService {
public:
    static int StartService(char const* name);
    static int StopService(char const* name);
};

}  // namespace libzq::core

#endif  // ZQ_BASE_SERVICE_LOCAL_SERVICE_H
