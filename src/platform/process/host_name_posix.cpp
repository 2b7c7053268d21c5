#include <unistd.h>

#include "platform/process/host_name.h"

namespace velmarin {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace velmarin
