#pragma once
// logind's stand-in (logind_stand_in.py) on a bus of the test's own, standing
// in for the system bus: a program the test starts reaches it when its
// command line begins with Environment(). The stand-in says each Inhibit call
// (what, who, why, mode, the caller's process) and each lock let go; the test
// reads what it said. Both end with the object. The including program defines
// VELMARIN_PRIVATE_BUS_CONFIG and VELMARIN_LOGIND_STAND_IN.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/occurrences.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin::test {

class TLogindOnPrivateBus {
 public:
  // refuse: the stand-in answers every Inhibit with an error.
  explicit TLogindOnPrivateBus(bool refuse = false) {
    // The bus's socket in a folder of its own, gone with it.
    std::filesystem::create_directories(folder_.Path);
    bus_ = std::make_unique<TRunningProgram>("dbus-daemon --nofork --print-address=1 --config-file=" +
                                             Quoted(VELMARIN_PRIVATE_BUS_CONFIG) + " --address=" +
                                             Quoted("unix:dir=" + folder_.Path.string()));
    // The bus says its address once it listens.
    if (!bus_->WaitFor("unix:")) return;
    const std::size_t begin = bus_->Output().find("unix:");
    if (!bus_->WaitFor("\n", begin)) return;
    const std::string said = bus_->Output();
    address_ = said.substr(begin, said.find('\n', begin) - begin);
    logind_ = std::make_unique<TRunningProgram>(Environment() + "/usr/bin/python3 " +
                                                Quoted(VELMARIN_LOGIND_STAND_IN) + (refuse ? " --refuse" : ""));
    ready_ = logind_->WaitFor("\"event\": \"ready\"");
  }
  // The stand-in first: it goes without being told the bus went.
  ~TLogindOnPrivateBus() {
    logind_.reset();
    bus_.reset();
  }
  TLogindOnPrivateBus(const TLogindOnPrivateBus&) = delete;
  TLogindOnPrivateBus& operator=(const TLogindOnPrivateBus&) = delete;

  // The bus and the stand-in on it, or why not.
  bool Ready() const { return ready_; }
  std::string Problem() const {
    return "bus:\n" + (bus_ ? bus_->Output() : std::string()) + "\nstand-in:\n" + (logind_ ? logind_->Output() : std::string());
  }
  // The start of a command line whose program takes this bus for the system's.
  std::string Environment() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + Quoted(address_) + " "; }

  // Everything the stand-in said, one record a line.
  std::string Said() const { return logind_ ? logind_->Output() : std::string(); }
  // The records of one kind ("inhibit", "released"), or of both, in the order said.
  std::vector<nlohmann::json> Records(const std::string& event = {}) const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(Said());
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
      if (!record.is_object()) continue;
      const std::string kind = record.value("event", std::string());
      if (event.empty() ? kind != "ready" : kind == event) records.push_back(record);
    }
    return records;
  }
  // Waits until the stand-in has said `count` records of the kind in all;
  // false when it has not within the bound (a lock kept, a program hung).
  bool AwaitRecords(const std::string& event, std::size_t count, int boundSeconds = 120) {
    if (!logind_) return false;
    const std::string text = "\"event\": \"" + event + "\"";
    while (Occurrences(logind_->Output(), text) < count) {
      const std::size_t last = logind_->Output().rfind(text);
      if (!logind_->WaitFor(text, last == std::string::npos ? 0 : last + 1, boundSeconds)) return false;
    }
    return true;
  }
  // Waits until every lock handed out so far has been let go.
  bool AwaitAllReleased(int boundSeconds = 120) {
    std::size_t handedOut = 0;
    for (const nlohmann::json& call : Records("inhibit")) handedOut += call.value("refused", false) ? 0 : 1;
    return AwaitRecords("released", handedOut, boundSeconds);
  }

 private:
  TTemporaryFolder folder_{"velmarin-bus"};
  std::unique_ptr<TRunningProgram> bus_;
  std::string address_;
  std::unique_ptr<TRunningProgram> logind_;
  bool ready_ = false;
};

}  // namespace velmarin::test
