// A fault that would leave a program's main: said, and a status, never the
// runtime's abort.
#include "program/fault_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace velmarin {
namespace {

// Runs bodies that throw, and one that returns, through RunGuarded, then checks the status it
// gives back and the text left in the error stream. The status of a fault depends on the guard's
// RunBegun: 2 while it is false, 1 once the body has set it.
struct TFaultCase {
  const char* Name;
  bool RunBegun;
  std::function<void()> Fault;
  int Status;
  const char* Said;
};

TEST(FaultGuard, SaysTheFaultAndEndsWithItsStatus) {
  const TFaultCase cases[] = {
      {"a path that cannot be converted, while the options are read", false,
       [] { throw std::filesystem::filesystem_error("Cannot convert character sequence", std::error_code()); }, 2,
       "velmarin-update: stopped by a fault in the program: filesystem error: Cannot convert character sequence"},
      {"an exception of the standard library during a run", true, [] { throw std::runtime_error("out of room"); }, 1,
       "velmarin-update: stopped by a fault in the program: out of room\n"},
      {"something that is no std::exception", true, [] { throw 42; }, 1,
       "velmarin-update: stopped by a fault in the program: an unknown exception\n"},
  };
  for (const TFaultCase& fault : cases) {
    std::ostringstream errors;
    const int status = RunGuarded("velmarin-update", errors, [&fault](TGuardedMain& guard) {
      guard.RunBegun = fault.RunBegun;
      fault.Fault();
      // Not reached, since each case throws; it gives the lambda the int result that a guarded
      // body must have.
      return 0;
    });
    EXPECT_EQ(status, fault.Status) << fault.Name;
    // rfind from position 0 can match only at the very start, so this tests a prefix. The
    // filesystem_error case needs that: the library may add its own text after the message.
    EXPECT_EQ(errors.str().rfind(fault.Said, 0), 0u) << fault.Name << ": " << errors.str();
  }
}

TEST(FaultGuard, PassesTheBodysStatusOnWhenNothingIsThrown) {
  std::ostringstream errors;
  EXPECT_EQ(RunGuarded("velmarin-update", errors, [](TGuardedMain&) { return 3; }), 3);
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace velmarin
