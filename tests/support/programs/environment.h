#pragma once

namespace velmarin::test {

// Sets an environment variable of this process, or removes it (value nullptr).
void SetEnvironment(const char* name, const char* value);

}  // namespace velmarin::test
