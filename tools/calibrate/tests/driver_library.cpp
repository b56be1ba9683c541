// The programs these tests run (swathprint) load the driver as a RIP does.
// Under AddressSanitizer the loader call goes through the sanitizer's own
// library, whose run path is not the program's, so the driver is named
// outright, as the other front-end suites name it.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct DriverLibrary : ::testing::Environment {
    void SetUp() override { setenv("SWATHLINK_LIBRARY", SWATHLINK_LIBRARY_FILE, 0); }
};

const ::testing::Environment *const kDriverLibrary = ::testing::AddGlobalTestEnvironment(new DriverLibrary);

}  // namespace
