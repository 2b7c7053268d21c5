// The file names Windows takes for devices: a report or a log given such a
// name would go to the device, so it is refused before any board is touched.
#include "platform/files/device_name.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(DeviceName, WindowsTakesTheseNamesForDevicesInAnyCaseAndWithAnyExtension) {
  struct {
    const char* Name;
    bool Device;
  } const cases[] = {
      {"NUL", true},          {"nul", true},          {"Nul.json", true},      {"nul.tar.gz", true},
      {"CON", true},          {"con.txt", true},      {"PRN", true},           {"aux.log", true},
      {"COM1", true},         {"com9.json", true},    {"LPT1", true},          {"lpt5.vrec", true},
      {"NUL .json", true},    {"nul..", true},        {"COM0", false},         {"COM10", false},
      {"LPT", false},         {"null", false},        {"nul_report.json", false}, {"console.json", false},
      {"auxiliary.log", false}, {"report.nul", false}, {"", false},           {"run.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.Name), c.Device) << '"' << c.Name << '"';
}

}  // namespace
}  // namespace velmarin
