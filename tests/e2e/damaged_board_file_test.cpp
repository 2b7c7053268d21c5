// Board files that cannot be read in a board folder beside good ones: cut
// short, of another version, with bytes after their end, empty. Each is a
// board that cannot be read: said once, listed as such, and the boards of
// the other files are listed, updated and logged as ever; copied over with a
// good file, its board comes. A run asked for that board fails and says why,
// and no program writes over the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/occurrences.h"
#include "support/pass_log_entries.h"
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
using test::Occurrences;
using test::Quoted;

std::string Cli() { return std::string("'") + VELMARIN_CONSOLE_PROGRAM + "'"; }

std::string BoardFile(int index) { return "board" + std::to_string(index) + ".vboard"; }

// A folder of the rack's boards as the set makes them (1-1 to 1-4).
void MakeRack(const fs::path& boards) {
  const test::TProgramRun run =
      test::RunCommandLine(Cli() + " --simulate=rack --simulate-dir=" + Quoted(boards) + " --virtual-time --place=1-9");
  ASSERT_EQ(run.Status, 1) << run.Output;
}

// The rack after one undisturbed Flashdata pass on each board.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-damaged-reference");
  static const bool made = [] {
    const test::TProgramRun run = test::RunCommandLine(Cli() + " --simulate=rack --simulate-dir=" +
                                                       Quoted(folder.Path) + " --virtual-time --board all --steps flashdata");
    EXPECT_EQ(run.Status, 0) << run.Output;
    return true;
  }();
  (void)made;
  return folder.Path;
}

// Puts a file in place in one step, as a copy made beside and moved in.
void PutInPlace(const fs::path& file, const std::string& bytes) {
  const fs::path beside = file.parent_path().parent_path() / (file.filename().string() + ".part");
  std::ofstream(beside, std::ios::binary | std::ios::trunc) << bytes;
  fs::rename(beside, file);
}

// One kind of damage done to board1.vboard (the board at 1-2).
struct TDamage {
  const char* Name;
  std::function<std::string(const std::string& whole)> Damaged;
  const char* Fault;  // what is said of the file
  const char* Place;  // the place a list shows for it
};

const TDamage kDamages[] = {
    {"CutAt3000Bytes", [](const std::string& whole) { return whole.substr(0, 3000); },
     "is truncated: 2617 of 196608 data bytes", "1-2"},
    {"CutAt100000Bytes", [](const std::string& whole) { return whole.substr(0, 100000); },
     "is truncated: 99617 of 196608 data bytes", "1-2"},
    {"Version7",
     [](const std::string& whole) { return std::string(whole).replace(whole.find("\nversion 1\n"), 11, "\nversion 7\n"); },
     "has version 7, this program reads version 1", "1-2"},
    {"BytesAfterItsEnd", [](const std::string& whole) { return whole + "left over"; }, "is longer than its header says",
     "1-2"},
    {"Empty", [](const std::string&) { return std::string(); }, "is not a virtual board file", "-"},
};

void PrintTo(const TDamage& damage, std::ostream* out) { *out << damage.Name; }

// What --list shows of the damaged file.
std::string ListLine(const TDamage& damage) {
  return std::string(damage.Place) + "  no index  board1.vboard cannot be read: " + damage.Fault + "\n";
}

// The one notice a program that goes on says of it.
std::string Notice(const fs::path& boards, const TDamage& damage) {
  return "velmarin-update: virtual board folder " + boards.string() + ": board1.vboard cannot be read: " +
         damage.Fault + "\n";
}

// Waits until the text has been printed `times` times in all.
bool WaitForCount(test::TRunningProgram& program, const std::string& text, std::size_t times) {
  while (Occurrences(program.Output(), text) < times) {
    const std::size_t last = program.Output().rfind(text);
    if (!program.WaitFor(text, last == std::string::npos ? 0 : last + 1)) return false;
  }
  return true;
}

// A list beside the damaged file: the other boards with their indexes, the
// file as a board that cannot be read, status 0, nothing written.
void ExpectListed(const fs::path& boards, const TDamage& damage) {
  const test::TProgramRun list = test::RunCommandLine(Cli() + " --simulate-dir=" + Quoted(boards) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Output;
  for (const char* row : {"1-1  board 0  ", "1-3  board 1  ", "1-4  board 2  "}) {
    EXPECT_TRUE(list.Printed(row)) << list.Output;
  }
  EXPECT_EQ(Occurrences(list.Output, ListLine(damage)), 1u) << list.Output;
  EXPECT_EQ(Occurrences(list.Output, "board1.vboard"), 1u) << "said once:\n" << list.Output;
  const test::TProgramRun listed =
      test::RunCommandLine(Cli() + " --simulate-dir=" + Quoted(boards) + " --list --json 2>/dev/null");
  EXPECT_EQ(listed.Status, 0) << listed.Output;
  const json entries = json::parse(listed.Output, nullptr, false);
  ASSERT_TRUE(entries.is_array()) << listed.Output;
  ASSERT_EQ(entries.size(), 4u) << listed.Output;
  const json& unreadable = entries[3];
  EXPECT_EQ(unreadable["place"], std::string(damage.Place) == "-" ? json(nullptr) : json(damage.Place));
  EXPECT_TRUE(unreadable["index"].is_null());
  EXPECT_EQ(unreadable["problem"], std::string("board1.vboard cannot be read: ") + damage.Fault);
}

enum class TWhen { AtTheStart, WhileItRuns };

struct TStationCase {
  const TDamage& Damage;
  TWhen When;
};

void PrintTo(const TStationCase& c, std::ostream* out) {
  *out << c.Damage.Name << (c.When == TWhen::AtTheStart ? " at the start" : " while it runs");
}

class DamagedBoardFileAtAStation : public testing::TestWithParam<TStationCase> {};

// The station goes on with every other place, whether the damaged file was
// there when it started or came while it ran; the file is said once, a list
// beside it shows it, and a good file copied over it brings its board, which
// is updated then.
TEST_P(DamagedBoardFileAtAStation, IsSaidOnceTheOthersAreUpdatedAndAGoodCopyBringsItsBoard) {
  const TDamage& damage = GetParam().Damage;
  test::TTemporaryFolder folder("velmarin-damaged-station");
  const fs::path boards = folder.Path / "boards";
  const fs::path log = folder.Path / "passes.log";
  const fs::path report = folder.Path / "station.json";
  MakeRack(boards);
  const std::string good = test::FileBytes(boards / BoardFile(1));
  const std::string damaged = damage.Damaged(good);
  const bool atStart = GetParam().When == TWhen::AtTheStart;
  if (atStart) {
    PutInPlace(boards / BoardFile(1), damaged);
    ExpectListed(boards, damage);
    // A watched list shows it too, and ends as ever.
    test::TRunningProgram watch(Cli() + " --simulate-dir=" + Quoted(boards) + " --list --watch");
    EXPECT_TRUE(watch.WaitFor(ListLine(damage))) << watch.Output();
    EXPECT_TRUE(watch.WaitFor("1-4  board 2  ")) << watch.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few looks at the folder
    watch.SignalGroup(SIGINT);
    EXPECT_EQ(watch.Wait(), 0) << watch.Output();
    EXPECT_EQ(Occurrences(watch.Output(), "board1.vboard"), 1u) << watch.Output();
  } else {
    fs::remove(boards / BoardFile(1));
  }

  test::TRunningProgram station(Cli() + " --simulate-dir=" + Quoted(boards) +
                                " --station --virtual-time --steps flashdata --log " + Quoted(log) + " --report " +
                                Quoted(report));
  for (const char* place : {"1-1", "1-3", "1-4"}) {
    ASSERT_TRUE(station.WaitFor("[" + std::string(place) + "] updated\n")) << station.Output();
  }
  if (!atStart) {
    PutInPlace(boards / BoardFile(1), damaged);
    ExpectListed(boards, damage);
  }
  ASSERT_TRUE(station.WaitFor(Notice(boards, damage))) << station.Output();
  // Another board plugged in meanwhile, at another place, is updated.
  fs::rename(boards / BoardFile(2), folder.Path / BoardFile(2));
  ASSERT_TRUE(station.WaitFor("[1-3] waiting\n")) << station.Output();
  fs::rename(folder.Path / BoardFile(2), boards / BoardFile(2));
  ASSERT_TRUE(WaitForCount(station, "[1-3] updated\n", 2)) << station.Output();
  EXPECT_EQ(Occurrences(station.Output(), "[1-2]"), 0u) << station.Output();
  EXPECT_EQ(test::FileBytes(boards / BoardFile(1)), damaged) << "written over";
  // A good copy put over it: its board comes and is updated.
  PutInPlace(boards / BoardFile(1), good);
  ASSERT_TRUE(station.WaitFor("[1-2] updated\n")) << station.Output();
  station.SignalGroup(SIGINT);
  const int status = station.Wait();
  const std::string output = station.Output();

  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("5 boards: 5 updated, 0 failed\n"), std::string::npos) << output;
  EXPECT_EQ(Occurrences(output, "board1.vboard"), 1u) << "said once, not at every look:\n" << output;
  EXPECT_EQ(Occurrences(output, "failed:"), 0u) << output;
  const std::vector<json> entries = test::PassLogEntries(log);
  ASSERT_EQ(entries.size(), 5u) << output;
  std::vector<std::string> places;
  for (const json& entry : entries) {
    EXPECT_EQ(entry.value("result", std::string()), "ok") << entry.dump();
    places.push_back(entry.value("place", std::string()));
  }
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<std::string>{"1-1", "1-2", "1-3", "1-3", "1-4"}));
  const json written = test::ReadJson(report);
  EXPECT_EQ(written["result"], "ok") << written.dump(1);
  EXPECT_EQ(written["boards"].size(), 5u);
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(test::LoadMemories(boards / BoardFile(n)) == test::LoadMemories(UpdatedRack() / BoardFile(n)))
        << BoardFile(n);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(boards), fs::directory_iterator()), 4) << "nothing left behind";
}

std::vector<TStationCase> StationCases() {
  std::vector<TStationCase> cases;
  for (const TDamage& damage : kDamages) {
    cases.push_back({damage, TWhen::AtTheStart});
    cases.push_back({damage, TWhen::WhileItRuns});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedBoardFileAtAStation, testing::ValuesIn(StationCases()),
                         [](const testing::TestParamInfo<TStationCase>& info) {
                           return std::string(info.param.Damage.Name) +
                                  (info.param.When == TWhen::AtTheStart ? "AtTheStart" : "WhileItRuns");
                         });

class DamagedBoardFileOfARun : public testing::TestWithParam<TDamage> {};

// A run asked for the board whose file is damaged fails and says why, with
// the reason's code in its report, and touches no file; a run on a board
// before it goes on, saying the file once.
TEST_P(DamagedBoardFileOfARun, FailsTheRunAskedForItAndNoOther) {
  const TDamage& damage = GetParam();
  test::TTemporaryFolder folder("velmarin-damaged-run");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  const fs::path log = folder.Path / "passes.log";
  MakeRack(boards);
  PutInPlace(boards / BoardFile(1), damage.Damaged(test::FileBytes(boards / BoardFile(1))));
  std::vector<std::string> before;
  for (int n = 0; n < 4; ++n) before.push_back(test::FileBytes(boards / BoardFile(n)));
  const fs::path file = boards / BoardFile(1);
  const std::string message = "virtual board file " + file.string() + ": " + damage.Fault;
  const std::string run = Cli() + " --simulate-dir=" + Quoted(boards) + " --unattended --virtual-time --steps flashdata" +
                          " --report " + Quoted(report) + " --log " + Quoted(log) + " ";
  const auto reasonOf = [&] {
    const json written = test::ReadJson(report);
    return written.is_object() ? written.value("reason_code", json()) : json();
  };

  // Its place: the place fails with the reason, as a place without a board
  // does (status 1), and the report has it as a failed board.
  const test::TProgramRun atPlace = test::RunCommandLine(run + "--place 1-2");
  EXPECT_EQ(atPlace.Status, 1) << atPlace.Output;
  const std::string placeLine = std::string(damage.Place) == "-"
                                    ? "velmarin-update: no board at place 1-2 that can be read: " + message + "\n"
                                    : "velmarin-update: the board at place 1-2 cannot be read: " + message + "\n";
  EXPECT_EQ(Occurrences(atPlace.Output, placeLine), 1u) << atPlace.Output;
  EXPECT_EQ(Occurrences(atPlace.Output, "board1.vboard"), 1u) << atPlace.Output;
  EXPECT_EQ(reasonOf(), "board-file-damaged");
  EXPECT_EQ(test::ReadJson(report)["boards"][0]["reason_code"], "board-file-damaged");

  // By its index, or all the boards: which board an index is cannot be
  // told past the file, and the run stops before any board (status 2).
  for (const char* which : {"--board 1", "--board 2", "--board all", "--board all --parallel"}) {
    const test::TProgramRun byIndex = test::RunCommandLine(run + which);
    EXPECT_EQ(byIndex.Status, 2) << which << "\n" << byIndex.Output;
    EXPECT_EQ(Occurrences(byIndex.Output, "velmarin-update: " + message + "\n"), 1u) << which << "\n" << byIndex.Output;
    EXPECT_FALSE(byIndex.Printed("Found board")) << which << "\n" << byIndex.Output;
    EXPECT_EQ(reasonOf(), "board-file-damaged") << which;
  }
  for (int n = 0; n < 4; ++n) EXPECT_EQ(test::FileBytes(boards / BoardFile(n)), before[n]) << BoardFile(n);
  EXPECT_TRUE(test::PassLogEntries(log).empty()) << "no pass began";

  // The board before it: updated, the file said once.
  const test::TProgramRun first = test::RunCommandLine(run + "--board 0");
  EXPECT_EQ(first.Status, 0) << first.Output;
  EXPECT_EQ(Occurrences(first.Output, Notice(boards, damage)), 1u) << first.Output;
  EXPECT_EQ(Occurrences(first.Output, "board1.vboard"), 1u) << first.Output;
  EXPECT_TRUE(test::LoadMemories(boards / BoardFile(0)) == test::LoadMemories(UpdatedRack() / BoardFile(0)));
  for (int n = 1; n < 4; ++n) EXPECT_EQ(test::FileBytes(boards / BoardFile(n)), before[n]) << BoardFile(n);
  const std::vector<json> entries = test::PassLogEntries(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["place"], "1-1");
  EXPECT_EQ(entries[0]["result"], "ok");
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedBoardFileOfARun, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<TDamage>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velmarin
