#include <cstdlib>

#include "support/programs/environment.h"

namespace velmarin::test {

// An empty value removes the variable on Windows.
void SetEnvironment(const char* name, const char* value) { _putenv_s(name, value == nullptr ? "" : value); }

}  // namespace velmarin::test
