// The udev rule the package installs: every id the boards use, reachable by
// the user at the seat (uaccess) and by the members of plugdev (a station run
// as a service, a run over SSH), and a rule udev itself reads without fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/programs/shell_quoted.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

const fs::path kRule = fs::path(VELMARIN_SOURCE_DIR) / "packaging" / "60-velmarin-update.rules";

// One "KEY==\"value\"" of a rule line: the key, its operator and its value.
struct TRuleKey {
  std::string Key;
  std::string Operator;
  std::string Value;
  bool operator<(const TRuleKey& other) const {
    return std::tie(Key, Operator, Value) < std::tie(other.Key, other.Operator, other.Value);
  }
  bool operator==(const TRuleKey& other) const = default;
  friend std::ostream& operator<<(std::ostream& out, const TRuleKey& key) {
    return out << key.Key << key.Operator << '"' << key.Value << '"';
  }
};

// A shell command's standard output and error, and its exit status.
struct TCommandRun {
  std::string Output;
  int Status = -1;
};

TCommandRun RunShell(const std::string& command) {
  TCommandRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  for (std::size_t count = 0; (count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    run.Output.append(buffer.data(), count);
  }
  const int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A rule line's keys, in udev's form: KEY OPERATOR "VALUE", joined by commas.
// False for a line not in that form.
bool SplitRule(const std::string& line, std::vector<TRuleKey>& keys) {
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == ',')) ++at;
    if (at == line.size()) break;
    const std::size_t op = line.find_first_of("=!+-:", at);
    const std::size_t quote = line.find('"', at);
    if (op == std::string::npos || quote == std::string::npos || quote < op) return false;
    const std::size_t close = line.find('"', quote + 1);
    if (close == std::string::npos) return false;
    const std::string written = line.substr(op, quote - op);
    static const std::set<std::string> kOperators{"==", "!=", "=", "+=", "-=", ":="};
    if (kOperators.count(written) == 0) return false;
    keys.push_back({line.substr(at, op - at), written, line.substr(quote + 1, close - quote - 1)});
    at = close + 1;
    if (at < line.size() && line[at] != ',') return false;
  }
  return !keys.empty();
}

TEST(UdevRule, EachLineMatchesOneBoardIdAndGivesTheSeatAndPlugdevAccess) {
  std::ifstream in(kRule);
  ASSERT_TRUE(in) << kRule;
  const std::set<std::pair<std::string, std::string>> kIds{
      {"6e2d", "1801"}, {"6e2d", "1802"}, {"04b4", "8613"}, {"0547", "2131"}};
  const std::set<TRuleKey> kAssignments{
      {"TAG", "+=", "uaccess"}, {"GROUP", "=", "plugdev"}, {"MODE", "=", "0660"}};
  std::set<std::pair<std::string, std::string>> ids;
  int rules = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    ++rules;
    std::vector<TRuleKey> keys;
    ASSERT_TRUE(SplitRule(line, keys));
    std::set<TRuleKey> matches;
    std::set<TRuleKey> assignments;
    std::string vendor;
    std::string product;
    for (const TRuleKey& key : keys) {
      const bool match = key.Operator == "==" || key.Operator == "!=";
      if (key.Key == "ATTR{idVendor}" && match) vendor = key.Value;
      else if (key.Key == "ATTR{idProduct}" && match) product = key.Value;
      else (match ? matches : assignments).insert(key);
    }
    // A USB device, not one of its interfaces: the node libusb opens.
    EXPECT_EQ(matches, (std::set<TRuleKey>{{"SUBSYSTEM", "==", "usb"}, {"ENV{DEVTYPE}", "==", "usb_device"}}));
    EXPECT_EQ(assignments, kAssignments);
    EXPECT_TRUE(kIds.count({vendor, product})) << vendor << ":" << product;
    ids.insert({vendor, product});
  }
  EXPECT_EQ(rules, 4);
  EXPECT_EQ(ids, kIds);
}

// udev's own check of the rule, where this machine's udevadm has it.
TEST(UdevRule, UdevadmFindsNoFaultInIt) {
  const TCommandRun found = RunShell(
      "PATH=\"$PATH:/usr/bin:/bin:/usr/sbin:/sbin\" command -v udevadm");
  if (found.Status != 0) GTEST_SKIP() << "no udevadm on this machine to check the rule with";
  const std::string udevadm = found.Output.substr(0, found.Output.find('\n'));
  if (RunShell(test::Quoted(udevadm) + " verify --help >/dev/null").Status != 0) {
    GTEST_SKIP() << udevadm << " has no verify command (systemd 253 brought it; Debian 12 has systemd 252)";
  }
  // Names are not looked up: the machine that builds need not have plugdev.
  const TCommandRun verified =
      RunShell(test::Quoted(udevadm) + " verify --resolve-names=never " + test::Quoted(kRule));
  EXPECT_EQ(verified.Status, 0) << verified.Output;
}

}  // namespace
}  // namespace velmarin
