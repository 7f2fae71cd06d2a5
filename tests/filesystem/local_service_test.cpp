/*
 * Calls both ZQLocalService entry points with a null, an empty and an ordinary name, expecting 0
 * each time.
 */
#include "core/zq_base/service/local_service.h"

#include <gtest/gtest.h>

namespace {

using libzq::core::ZQLocalService;

TEST(LocalServiceTest, EntryPointsDoNothingAndReturnZero) {
    for (const char* name : {static_cast<const char*>(nullptr), "", "any service"}) {
        EXPECT_EQ(ZQLocalService::StartService(name), 0);
        EXPECT_EQ(ZQLocalService::StopService(name), 0);
    }
}

}  // namespace
