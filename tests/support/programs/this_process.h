#pragma once

namespace velmarin::test {

// The process id of the test program.
long ThisProcessId();

}  // namespace velmarin::test
