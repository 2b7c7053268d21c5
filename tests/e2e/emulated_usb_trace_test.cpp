// A board on the emulated USB bus that cannot be read, reached through real
// libusb: one another program holds (it has claimed the board's interface),
// and one whose every command block stalls, so that nothing of it can be
// read while it is identified. Both are the rack's revision 1.6 board at
// 1-1. A list shows each at its place with why it cannot be read, never as
// absent and never as another board; every pass that begins on it has one
// line in the pass log and one entry in the report, which agree with each
// other, with the exit status and with what was said; nothing is written
// to it, and the other boards of a run are updated.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/occurrences.h"
#include "support/pass_log_entries.h"
#include "support/programs/emulated_bus.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/rigs/board_memories.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Quoted;

constexpr const char* kHeld = "the board at place 1-1 is held by another program (32)";
constexpr const char* kUnidentified = "the board at place 1-1 could not be identified: its ident could not be read (121)";

// What is wrong with the board at 1-1.
enum class TFault { Held, Stalls };

// How the program is run.
enum class TMode { Command, Station };

struct TTraceCase {
  const char* Name;
  TFault Fault;
  TMode Mode;
  const char* Options;  // the console updater's, beside --report and --log (none for a list)
  int Status;
  std::vector<std::string> Printed;  // lines printed, each whole
  std::string SaidOnce;              // said exactly once ("" : nothing)
  // Each board's result in the report and in the pass log by its place:
  // "ok", or the reason code; a place missing from the pass log has no line
  // there. Empty maps for a list, which writes neither.
  std::map<std::string, std::string> Reported;
  std::map<std::string, std::string> Logged;
  std::string Reason;                // the failed board's reason, in both
  std::vector<int> Updated;          // the board files the run updates; every other is left as it was
};

void PrintTo(const TTraceCase& c, std::ostream* out) { *out << c.Name; }

const std::vector<std::string> kListedAround = {
    "1-2  board 1  2008-Q4S-1034-3-0388  serial 0388  Velmarin Simultan  CII  firmware 0.8.52",
    "1-3  board 2  2006-Q4D-1034-0-0017  serial 0017  Velmarin DA  CI  firmware 0.7.39",
    "1-4  board 3  2012-Q4C-1023-3-0150  serial 0150  Velmarin Count8  CIII  firmware 0.8.52",
};

const TTraceCase kCases[] = {
    // The held board is not opened, and keeps its index: the boards after it
    // have the indexes a run by index gives them.
    {"HeldListed", TFault::Held, TMode::Command, "--list", 0,
     {"1-1  board 0  held by another program (32)",
      "1-2  board 1  2008-Q4S-1034-3-0388  serial 0388  Velmarin Simultan  CII  firmware 0.8.52",
      "1-3  board 2  2006-Q4D-1034-0-0017  serial 0017  Velmarin DA  CI  firmware 0.7.39",
      "1-4  board 3  2012-Q4C-1023-3-0150  serial 0150  Velmarin Count8  CIII  firmware 0.8.52"},
     "held by another program (32)", {}, {}, "", {}},
    // No pass begins on a board the start-up scan finds held, as on a board
    // folder: the report has it, the pass log has no line for it.
    {"HeldAtItsPlace", TFault::Held, TMode::Command, "--unattended --place 1-1 --steps flashdata", 1,
     {std::string("velmarin-update: ") + kHeld}, kHeld, {{"1-1", "held-by-another-program"}}, {}, kHeld, {}},
    // A station begins a pass on every board that arrives: it is traced.
    {"HeldAtAStation", TFault::Held, TMode::Station, "--station --place 1-1 --steps flashdata", 1,
     {std::string("[1-1] failed: ") + kHeld, "1 board: 0 updated, 1 failed"}, "",
     {{"1-1", "held-by-another-program"}}, {{"1-1", "held-by-another-program"}}, kHeld, {}},
    {"HeldBesideAParallelRun", TFault::Held, TMode::Command, "--unattended --board all --parallel --steps flashdata", 1,
     {"4 boards: 3 updated, 1 failed (1-1)"}, "",
     {{"1-1", "held-by-another-program"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}},
     {{"1-1", "held-by-another-program"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}}, kHeld, {1, 2, 3}},
    // A board that opens and answers nothing is there, at its index.
    {"UnreadableListed", TFault::Stalls, TMode::Command, "--list", 0,
     {"1-1  board 0  its ident could not be read (121)", kListedAround[0], kListedAround[1], kListedAround[2]},
     "its ident could not be read (121)", {}, {}, "", {}},
    {"UnreadableAtItsPlace", TFault::Stalls, TMode::Command, "--unattended --place 1-1 --steps flashdata", 1,
     {"Found board 0 at 1-1...", "During the update process an error has occured!", kUnidentified}, "",
     {{"1-1", "board-unidentified"}}, {{"1-1", "board-unidentified"}}, kUnidentified, {}},
    {"UnreadableBesideAParallelRun", TFault::Stalls, TMode::Command,
     "--unattended --board all --parallel --steps flashdata", 1,
     {"4 boards: 3 updated, 1 failed (1-1)", std::string("[1-1] ") + kUnidentified}, "",
     {{"1-1", "board-unidentified"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}},
     {{"1-1", "board-unidentified"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}}, kUnidentified, {1, 2, 3}},
    // By index it is board 0, which the others follow; it is not passed over.
    {"UnreadableInARunOfEveryBoard", TFault::Stalls, TMode::Command, "--unattended --board all --steps flashdata", 1,
     {"Found board 0...", std::string("   ") + kUnidentified, "   the update of board 0 failed"}, "",
     {{"1-1", "board-unidentified"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}},
     {{"1-1", "board-unidentified"}, {"1-2", "ok"}, {"1-3", "ok"}, {"1-4", "ok"}}, kUnidentified, {1, 2, 3}},
};

std::string BoardFile(int index) { return "board" + std::to_string(index) + ".vboard"; }

// The rack after one undisturbed Flashdata pass on each board, on the in-process bus.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-usb-trace-reference");
  static const bool made = [] {
    const test::TProgramRun run = test::RunCommandLine(
        std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" + Quoted(folder.Path) +
        " --virtual-time --board all --steps flashdata");
    EXPECT_EQ(run.Status, 0) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

// Each board's result by its place, as the entries give them.
std::map<std::string, std::string> ResultsByPlace(const std::vector<json>& entries) {
  std::map<std::string, std::string> results;
  for (const json& entry : entries) {
    const std::string place = entry.value("place", std::string("?"));
    EXPECT_EQ(results.count(place), 0u) << place << " twice";
    const std::string result = entry.value("result", std::string("?"));
    results[place] = result == "ok" ? result : entry.value("reason_code", std::string("?"));
  }
  return results;
}

class BoardAtOneOnUsb : public testing::TestWithParam<TTraceCase> {};

TEST_P(BoardAtOneOnUsb, IsSaidTrulyAndEveryPassIsTraced) {
  const TTraceCase& c = GetParam();
  test::TTemporaryFolder folder("velmarin-usb-trace");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  const fs::path log = folder.Path / "passes.log";
  // The rack's boards as the set makes them, in a folder of their own.
  ASSERT_EQ(test::RunCommandLine(test::OnEmulatedBus("--set rack --boards " + Quoted(boards), "true")).Status, 0);
  std::vector<test::TBoardMemories> before;
  for (int n = 0; n < 4; ++n) before.push_back(test::LoadMemories(boards / BoardFile(n)));

  const bool list = std::string(c.Options).starts_with("--list");
  // Another program holds the board while the command runs; or the board
  // stalls more command blocks than any run sends: every one.
  const bool held = c.Fault == TFault::Held;
  const std::string holder = held ? std::string("'") + VELMARIN_USB_BOARD_HOLDER + "' 1-1 -- " : std::string();
  const std::string emulator = "--set rack --boards " + Quoted(boards) + (held ? "" : " --stall 1-1@1000000");
  std::string command = holder + "'" + VELMARIN_CONSOLE_PROGRAM + "' " + c.Options;
  if (!list) command += " --report " + Quoted(report) + " --log " + Quoted(log);
  std::string output;
  int status = -1;
  if (c.Mode == TMode::Station) {
    test::TRunningProgram station(test::OnEmulatedBus(emulator, command));
    EXPECT_TRUE(station.WaitFor("[1-1] failed: ", 0, 300)) << station.Output();
    station.SignalGroup(SIGINT);
    status = station.Wait();
    output = station.Output();
  } else {
    const test::TProgramRun run = test::RunCommandLine(test::OnEmulatedBus(emulator, command));
    status = run.Status;
    output = run.Output;
  }

  EXPECT_EQ(status, c.Status) << output;
  for (const std::string& line : c.Printed) {
    EXPECT_NE(("\n" + output).find("\n" + line + "\n"), std::string::npos) << line << "\n" << output;
  }
  if (!c.SaidOnce.empty()) {
    EXPECT_EQ(test::Occurrences(output, c.SaidOnce), 1u) << output;
  }
  // No update of the board at 1-1 ended well; those of the others did.
  EXPECT_EQ(test::Occurrences(output, "Update successfully ended"), c.Updated.size()) << output;
  EXPECT_EQ(output.find("[1-1] Update successfully ended"), std::string::npos) << output;
  for (int n = 0; n < 4; ++n) {
    const bool updated = std::find(c.Updated.begin(), c.Updated.end(), n) != c.Updated.end();
    const test::TBoardMemories after = test::LoadMemories(boards / BoardFile(n));
    EXPECT_FALSE(after.Eeprom.empty()) << BoardFile(n);
    EXPECT_TRUE(after == (updated ? test::LoadMemories(UpdatedRack() / BoardFile(n)) : before[static_cast<std::size_t>(n)]))
        << BoardFile(n) << (updated ? " was not updated" : " was written to");
  }

  if (list) {
    // The same as JSON: the board at 1-1 at its place, why it cannot be read,
    // and its index only when it opened.
    const test::TProgramRun json = test::RunCommandLine(
        test::OnEmulatedBus(emulator, holder + "'" + VELMARIN_CONSOLE_PROGRAM + "' --list --json"));
    EXPECT_EQ(json.Status, 0) << json.Output;
    const nlohmann::json listed = nlohmann::json::parse(json.Output, nullptr, false);
    ASSERT_TRUE(listed.is_array() && listed.size() == 4) << json.Output;
    EXPECT_EQ(listed[0]["place"], "1-1");
    EXPECT_TRUE(listed[0]["ident"].is_null()) << listed[0].dump();
    EXPECT_EQ(listed[0]["problem"], held ? "held by another program (32)"
                                                            : "its ident could not be read (121)");
    EXPECT_EQ(listed[0]["index"], 0);
    const char* idents[] = {"2008-Q4S-1034-3-0388", "2006-Q4D-1034-0-0017", "2012-Q4C-1023-3-0150"};
    for (int n = 1; n < 4; ++n) {
      EXPECT_EQ(listed[n]["place"], "1-" + std::to_string(n + 1));
      EXPECT_EQ(listed[n]["ident"], idents[n - 1]);
      EXPECT_EQ(listed[n]["index"], n);
      EXPECT_TRUE(listed[n]["problem"].is_null());
    }
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(log));
    return;
  }

  // The report and the pass log: each board once, with the same result and
  // reason, the run's result as its status.
  const json written = test::ReadJson(report);
  ASSERT_TRUE(written.is_object()) << output;
  EXPECT_EQ(written["result"], c.Status == 0 ? "ok" : "failed") << written.dump(1);
  EXPECT_EQ(ResultsByPlace(written["boards"].get<std::vector<json>>()), c.Reported) << written.dump(1);
  const std::vector<json> entries = test::PassLogEntries(log);
  EXPECT_EQ(ResultsByPlace(entries), c.Logged);
  std::vector<json> failed;
  for (const json& board : written["boards"]) {
    if (board["result"] != "ok") failed.push_back(board);
  }
  for (const json& entry : entries) {
    if (entry.value("result", std::string()) != "ok") failed.push_back(entry);
  }
  for (const json& board : failed) {
    EXPECT_EQ(board["place"], "1-1") << board.dump();
    EXPECT_EQ(board["reason"], c.Reason) << board.dump();
    EXPECT_EQ(board["index"], 0) << board.dump();
    EXPECT_TRUE(board["ident"].is_null()) << board.dump();
  }
  EXPECT_EQ(written["reason"], c.Reason);
}

INSTANTIATE_TEST_SUITE_P(Usb, BoardAtOneOnUsb, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TTraceCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarin
