/*
 * Both calls ignore their text argument and report 0 immediately.
 */
#include "core/zq_base/service/local_service.h"

namespace libzq::core {

int ZQLocalService::StartService(char const*) { return 0; }

int ZQLocalService::StopService(char const*) { return 0; }

}  // namespace libzq::core
