/*
 * Sets a variable, replacing any earlier value, or unsets it for null.
 */
#include <cstdlib>

#include "support/programs/environment.h"

namespace velmarin::test {

void SetEnvironment(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

}  // namespace velmarin::test
