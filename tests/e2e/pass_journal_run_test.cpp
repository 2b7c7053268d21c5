// The pass log in the system journal for whole runs of the console updater:
// a pass updated and a pass failed, each board of a parallel run and a
// station's pass in an entry its own run sends, and a machine without a
// journal refused before any board is touched. The journal is a stand-in on
// the journal's socket, in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "support/file_bytes.h"
#include "support/journal/private_journal_fixture.h"
#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/running_program.h"
#include "support/programs/shell_quoted.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FieldOf;
using test::Quoted;
using PassJournalOnConsole = test::TPrivateJournalTest;

constexpr const char* kMessageId = "23793ec22e2145e0a6c43bb46bf36091";
constexpr const char* kNoJournal = "velmarin-update: cannot write the log journal: no system journal on this machine\n";

test::TProgramRun RunConsole(const std::string& arguments) {
  return test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' " + arguments);
}

// Every field of the pass's line that has a value stands in the entry on
// its own, with the same text; the entry has no other field than those,
// the line and the four every entry has.
void ExpectFieldsOfItsLine(const test::TJournalEntry& entry) {
  const json line = json::parse(FieldOf(entry, "VELMARIN_PASS"), nullptr, false);
  ASSERT_TRUE(line.is_object()) << FieldOf(entry, "VELMARIN_PASS");
  std::set<std::string> names{"MESSAGE_ID", "MESSAGE", "PRIORITY", "SYSLOG_IDENTIFIER", "VELMARIN_PASS", "_PID"};
  for (const auto& item : line.items()) {
    std::string name = item.key() == "serial_number" ? "SERIAL" : item.key();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    name = "VELMARIN_" + name;
    names.insert(name);
    if (item.value().is_null()) {
      EXPECT_EQ(entry.count(name), 0u) << name;
    } else {
      EXPECT_EQ(FieldOf(entry, name), item.value().is_string() ? item.value().get<std::string>() : item.value().dump())
          << name;
    }
  }
  for (const auto& field : entry) EXPECT_EQ(names.count(field.first), 1u) << "a field of its own: " << field.first;
}

TEST_F(PassJournalOnConsole, APassUpdatedAndAPassFailedAreEachOneEntry) {
  struct {
    const char* Set;
    int Status;
    const char* Result;
    const char* Priority;
  } const cases[] = {
      {"default", 0, "ok", "6"},
      {"unknown-ident", 1, "failed", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Set);
    const test::TProgramRun run = RunConsole(std::string("--simulate=") + c.Set +
                                             " --virtual-time --board 0 --steps flashdata,rpd --log journal");
    EXPECT_EQ(run.Status, c.Status) << run.Output;
    const std::vector<test::TJournalEntry> entries = Journal->Take();
    ASSERT_EQ(entries.size(), 1u) << run.Output;
    const test::TJournalEntry& entry = entries[0];
    EXPECT_EQ(FieldOf(entry, "MESSAGE_ID"), kMessageId);
    EXPECT_EQ(FieldOf(entry, "SYSLOG_IDENTIFIER"), "velmarin-update");
    EXPECT_EQ(FieldOf(entry, "PRIORITY"), c.Priority);
    EXPECT_EQ(FieldOf(entry, "VELMARIN_PLACE"), "1-1");
    EXPECT_EQ(FieldOf(entry, "VELMARIN_RESULT"), c.Result);
    const std::string ident = FieldOf(entry, "VELMARIN_IDENT");
    ASSERT_EQ(ident.size(), 20u) << ident;
    EXPECT_EQ(FieldOf(entry, "VELMARIN_SERIAL"), ident.substr(16, 4));
    std::string message = "board " + ident + " at 1-1: " + c.Result;
    if (c.Status != 0) {
      EXPECT_FALSE(FieldOf(entry, "VELMARIN_REASON").empty());
      EXPECT_FALSE(FieldOf(entry, "VELMARIN_REASON_CODE").empty());
      message += ": " + FieldOf(entry, "VELMARIN_REASON");
      // The reason the console said is the entry's.
      EXPECT_TRUE(run.Printed(FieldOf(entry, "VELMARIN_REASON"))) << run.Output;
    } else {
      EXPECT_EQ(entry.count("VELMARIN_REASON"), 0u);
      // Flashdata with its two settings steps, and RPD.
      const json steps = json::parse(FieldOf(entry, "VELMARIN_STEPS"));
      ASSERT_EQ(steps.size(), 4u) << steps.dump();
      EXPECT_EQ(steps[1]["name"], "RPD");
    }
    EXPECT_EQ(FieldOf(entry, "MESSAGE"), message);
    ExpectFieldsOfItsLine(entry);
  }
}

// Each board's own run sends its own entry, as it appends its own line.
TEST_F(PassJournalOnConsole, EachBoardOfAParallelRunIsAnEntryOfItsOwnRun) {
  test::TTemporaryFolder folder("velmarin-journal-parallel");
  const test::TProgramRun run =
      RunConsole("--simulate=two --simulate-dir=" + Quoted(folder.Path / "boards") +
                 " --virtual-time --board all --parallel --steps flashdata --log journal");
  ASSERT_EQ(run.Status, 0) << run.Output;
  const std::vector<test::TJournalEntry> entries = Journal->Take();
  std::set<std::string> places, senders;
  for (const test::TJournalEntry& entry : entries) {
    places.insert(FieldOf(entry, "VELMARIN_PLACE"));
    senders.insert(FieldOf(entry, "_PID"));
    EXPECT_EQ(FieldOf(entry, "MESSAGE_ID"), kMessageId);
    EXPECT_EQ(FieldOf(entry, "VELMARIN_RESULT"), "ok");
  }
  EXPECT_EQ(entries.size(), 2u) << run.Output;
  EXPECT_EQ(places, (std::set<std::string>{"1-1", "1-2"}));
  EXPECT_EQ(senders.size(), 2u) << "two runs sent them";
}

TEST_F(PassJournalOnConsole, AStationPassIsAnEntry) {
  test::TTemporaryFolder folder("velmarin-journal-station");
  const fs::path boards = folder.Path / "boards";
  // One board in the folder.
  ASSERT_EQ(RunConsole("--simulate-dir=" + Quoted(boards) + " --virtual-time --place=1-9").Status, 1);
  fs::remove(boards / "board1.vboard");
  test::TRunningProgram station(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate-dir=" + Quoted(boards) +
                                " --station --steps flashdata --log journal");
  ASSERT_TRUE(station.WaitFor("[1-1] updated\n")) << station.Output();
  station.SignalGroup(SIGINT);
  EXPECT_EQ(station.Wait(), 0) << station.Output();
  const std::vector<test::TJournalEntry> entries = Journal->Take();
  ASSERT_EQ(entries.size(), 1u) << station.Output();
  EXPECT_EQ(FieldOf(entries[0], "MESSAGE_ID"), kMessageId);
  EXPECT_EQ(FieldOf(entries[0], "VELMARIN_PLACE"), "1-1");
  EXPECT_EQ(FieldOf(entries[0], "VELMARIN_INDEX"), "0");
  EXPECT_EQ(FieldOf(entries[0], "VELMARIN_RESULT"), "ok");
  EXPECT_EQ(json::parse(FieldOf(entries[0], "VELMARIN_STEPS"))[0]["name"], "Flashdata");
  ExpectFieldsOfItsLine(entries[0]);
}

// A socket left where the journal was, which nobody reads.
void LeaveDeadSocket(const std::string& path) {
  const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(descriptor);
}

// Without a journal, --log journal is refused as a log file that cannot be
// written is; a file named journal is still a file.
TEST_F(PassJournalOnConsole, NoJournalIsRefusedBeforeAnyBoardIsTouched) {
  test::TTemporaryFolder folder("velmarin-journal-none");
  const fs::path boards = folder.Path / "boards";
  ASSERT_EQ(RunConsole("--simulate-dir=" + Quoted(boards) + " --virtual-time --board 0 --steps flashdata").Status, 0);
  std::string before;
  for (const fs::directory_entry& file : fs::directory_iterator(boards)) before += test::FileBytes(file.path());
  for (const bool deadSocket : {false, true}) {
    Journal->Close();
    if (deadSocket) LeaveDeadSocket(test::kJournalSocket);
    for (const char* how : {"--board 0 --steps flashdata", "--station", "--board all --parallel"}) {
      SCOPED_TRACE(std::string(how) + (deadSocket ? ", a socket nobody reads" : ", no socket"));
      const test::TProgramRun run =
          RunConsole("--simulate-dir=" + Quoted(boards) + " --virtual-time --log journal " + how);
      EXPECT_EQ(run.Status, 2) << run.Output;
      EXPECT_EQ(run.Output, kNoJournal);
    }
  }
  std::string after;
  for (const fs::directory_entry& file : fs::directory_iterator(boards)) after += test::FileBytes(file.path());
  EXPECT_EQ(after, before);
  // ./journal: the file of that name, written as any log file.
  const test::TProgramRun file =
      test::RunCommandLine("cd " + Quoted(folder.Path) + " && '" + VELMARIN_CONSOLE_PROGRAM +
                           "' --simulate-dir=boards --virtual-time --board 0 --steps flashdata --log ./journal");
  EXPECT_EQ(file.Status, 0) << file.Output;
  const std::vector<json> lines = test::PassLogEntries(folder.Path / "journal");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["place"], "1-1");
}

}  // namespace
}  // namespace velmarin
