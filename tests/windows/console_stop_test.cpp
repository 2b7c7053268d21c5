// The console updater stopped from its console on Windows: the console's
// control events reach the program's console control handler, which takes
// them as a request to stop, as Ctrl-C and a closed terminal are taken on
// Linux. The board being written is finished, no other board is begun, and
// the run ends with status 1, its lines and a report that agrees.
//
// The test program shares a console with the updater, as a user's console
// window is shared by the programs started in it, and makes the events with
// GenerateConsoleCtrlEvent, the call through which Windows itself delivers
// them. What wine 8 delivers (checked on this machine):
// - A process started by wine without a terminal has no console that takes
//   events (GenerateConsoleCtrlEvent fails with error 12), so the test makes
//   a console of its own first (FreeConsole, then AllocConsole).
// - CTRL_C_EVENT to every process on the console (group 0) reaches each
//   one's handler. This is what pressing Ctrl-C does.
// - CTRL_BREAK_EVENT is refused by wine (error 6) whatever the group: the
//   Ctrl-Break row runs on Windows and is skipped under wine, saying so. The
//   handler takes Ctrl-Break as it takes Ctrl-C.
// - The closing of the console window is not made here: wine's console has
//   no window (GetConsoleWindow gives none), and on Windows closing it would
//   end this test program as well, since Windows ends every process of a
//   closed console a few seconds later (see the README).
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/board_memories.h"
#include "support/report_json.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kStopSaid = "velmarin-update: stopping after the board(s) being written; no further board is started";

std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The updater as the build names it: a host path under wine.
std::wstring ConsoleProgram() {
  std::wstring path = Wide(VELMARIN_CONSOLE_PROGRAM);
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The updater running on this program's console, its output (standard error
// with it) read through a pipe as it comes, without the console's CR.
class TConsoleRun {
 public:
  TConsoleRun(const std::wstring& arguments, bool ownGroup) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring line = L"\"" + ConsoleProgram() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    // No console of its own: it shares this one, and with it the console's events.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, ownGroup ? CREATE_NEW_PROCESS_GROUP : 0, nullptr,
                       nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      process_ = process.hProcess;
      id_ = process.dwProcessId;
    }
    CloseHandle(writeEnd);
    reader_ = std::thread([this, readEnd] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (DWORD n = 0; n < got; ++n) {
          if (buffer[n] != '\r') output_ += buffer[n];
        }
        changed_.notify_all();
      }
      CloseHandle(readEnd);
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~TConsoleRun() {
    if (process_ != nullptr) {
      TerminateProcess(process_, 9);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return id_; }
  // Waits until the output holds text count times (or the output ends).
  bool AwaitOutput(const std::string& text, std::size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Occurrences(output_, text) >= count || ended_; });
    return Occurrences(output_, text) >= count;
  }
  // The exit status, once the program has ended and its output is read.
  int Wait() {
    if (process_ != nullptr) {
      WaitForSingleObject(process_, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      status_ = static_cast<int>(code);
      CloseHandle(process_);
      process_ = nullptr;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  std::string Output() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

// The test program takes the console's events as nothing: they are meant for
// the updater. (A handler, not SetConsoleCtrlHandler(nullptr, TRUE): that
// flag is inherited, and the updater would not see Ctrl-C at all.)
BOOL WINAPI TakenAsNothing(DWORD) { return TRUE; }

class TSharedConsole : public testing::Environment {
 public:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console for the test (error " << GetLastError() << ")";
    SetConsoleCtrlHandler(TakenAsNothing, TRUE);
  }
};

[[maybe_unused]] const testing::Environment* const kSharedConsole = testing::AddGlobalTestEnvironment(new TSharedConsole);

int RunToEnd(const std::wstring& arguments) {
  TConsoleRun run(arguments, false);
  const int status = run.Wait();
  EXPECT_NE(status, -1) << run.Output();
  return status;
}

// The rack updated without a stop (on the virtual clock), and as the set makes it.
const fs::path& UpdatedRack() {
  static test::TTemporaryFolder folder("velmarin-console-stop-updated");
  static const int status = RunToEnd(L"--simulate=rack --simulate-dir=" + Quoted(folder.Path) +
                                     L" --virtual-time --board all --steps flashdata");
  EXPECT_EQ(status, 0);
  return folder.Path;
}

const fs::path& UntouchedRack() {
  static test::TTemporaryFolder folder("velmarin-console-stop-untouched");
  static const int status = RunToEnd(L"--simulate=rack --simulate-dir=" + Quoted(folder.Path) + L" --place 9-9");
  EXPECT_EQ(status, 1) << "no board at 9-9";
  return folder.Path;
}

struct TConsoleStopCase {
  const char* Name;
  DWORD Event;
  // In a process group of its own (as `start /b` or a service manager starts
  // a program): the event is sent to that group alone. Otherwise to every
  // process on the console, as a key pressed in it.
  bool OwnGroup;
  bool Parallel;
};

class StoppedConsoleRun : public testing::TestWithParam<TConsoleStopCase> {};

TEST_P(StoppedConsoleRun, FinishesTheBoardsBeingWrittenAndStartsNoOther) {
  const TConsoleStopCase& c = GetParam();
  const DWORD group = 0;
  if (c.Event == CTRL_BREAK_EVENT && !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group)) {
    GTEST_SKIP() << "this system refuses to make a Ctrl-Break event (error " << GetLastError()
                 << "): wine does; Windows makes it";
  }
  const fs::path& updated = UpdatedRack();
  const fs::path& untouched = UntouchedRack();
  test::TTemporaryFolder folder("velmarin-console-stop");
  fs::create_directories(folder.Path);
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "run.json";
  // On the real clock: the seconds after the loader leave time to stop.
  TConsoleRun run(L"--simulate=rack --simulate-dir=" + Quoted(boards) + L" --board all" +
                      (c.Parallel ? L" --parallel" : L"") + L" --steps flashdata --report " + Quoted(report),
                  c.OwnGroup);
  ASSERT_TRUE(run.Started()) << "error " << GetLastError();
  if (c.Parallel) {
    ASSERT_TRUE(run.AwaitOutput("]    loading flash program...", 4)) << run.Output();
  } else {
    ASSERT_TRUE(run.AwaitOutput("   loading flash program...")) << run.Output();
  }
  const DWORD target = c.OwnGroup ? run.Id() : 0;
  ASSERT_TRUE(GenerateConsoleCtrlEvent(c.Event, target)) << "error " << GetLastError();
  ASSERT_TRUE(run.AwaitOutput(kStopSaid)) << run.Output();
  // Pressed again: it changes nothing.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(c.Event, target)) << "error " << GetLastError();
  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::string output = run.Output();
  EXPECT_EQ(Occurrences("\n" + output, std::string("\n") + kStopSaid), 1u) << output;
  // Said while a board is still being written.
  EXPECT_LT(output.find(kStopSaid), output.find("Update successfully ended")) << output;

  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded()) << output;
  EXPECT_EQ(written["result"], "failed");
  ASSERT_EQ(written["boards"].size(), 4u) << written.dump(1);
  const char* places[] = {"1-1", "1-2", "1-3", "1-4"};
  for (std::size_t n = 0; n < 4; ++n) {
    const json& board = written["boards"][n];
    const std::string file = "board" + std::to_string(n) + ".vboard";
    // One after the other, only the first board's pass had begun; in
    // parallel, every board's.
    const bool begun = c.Parallel || n == 0;
    EXPECT_EQ(board["index"], n);
    if (c.Parallel || n > 0) {
      EXPECT_EQ(board["place"], places[n]) << n;
    }
    EXPECT_EQ(board["result"], begun ? "ok" : "not started") << n;
    EXPECT_TRUE(test::LoadMemories(boards / file) == test::LoadMemories((begun ? updated : untouched) / file))
        << file << (begun ? ": the board being written is finished" : ": left as it was");
  }
  if (c.Parallel) {
    EXPECT_TRUE(output.ends_with("4 boards: 4 updated; the run was stopped\n")) << output;
    EXPECT_EQ(Occurrences(output, "] Update successfully ended"), 4u) << output;
    EXPECT_EQ(output.find("crashed or was killed"), std::string::npos) << output;
  } else {
    EXPECT_EQ(Occurrences(output, "   loading flash program..."), 1u) << "no other board begun: " << output;
    EXPECT_EQ(Occurrences(output, "Update successfully ended"), 1u) << output;
    for (const char* board : {"1", "2", "3"}) {
      EXPECT_NE(output.find(std::string("   board ") + board + " not started: the run was stopped\n"),
                std::string::npos)
          << output;
    }
    EXPECT_NE(output.find("   the run was stopped\n*** Finished ***\n"), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleEvents, StoppedConsoleRun,
    testing::Values(TConsoleStopCase{"CtrlCOneBoardAfterTheOther", CTRL_C_EVENT, false, false},
                    // The boards' runs have hidden consoles of their own: the
                    // event reaches the parent alone, which passes the stop on.
                    TConsoleStopCase{"CtrlCParallel", CTRL_C_EVENT, false, true},
                    TConsoleStopCase{"CtrlBreakInAGroupOfItsOwn", CTRL_BREAK_EVENT, true, false}),
    [](const testing::TestParamInfo<TConsoleStopCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
