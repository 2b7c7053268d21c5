// A station run on a terminal as a service desk runs it: the console updater
// under a pseudo-terminal, its output read into a small terminal. Four boards
// in a board folder, one of them a controller without firmware whose pass
// fails with a reason longer than the terminal is wide, a misnamed board file
// put in while the station waits (a notice on standard error), the terminal
// resized, then Ctrl-C. What the screen shows at each turn: the notices above
// the table where they stay, the table once, every line of it fitting the
// terminal's width, and no line of it wrapped. POSIX alone (a pseudo-terminal).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/pass_log_entries.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"
#include "support/report_json.h"
#include "support/temporary_folder.h"
#include "support/terminal_screen.h"

extern char** environ;

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TTerminalScreen;

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr const char* kStopSaid = "velmarin-update: stopping after the board(s) being written; no further board is started";
constexpr const char* kPassedOver = "copy.vboard is passed over";
constexpr const char* kBareReason = "the controller has no firmware yet: update the firmware alone first";
const char* const kPlaces[] = {"1-1", "1-2", "1-3", "1-4"};  // the mixed set's; 1-2 has no firmware

struct TSize {
  int Columns;
  int Rows;
};

// A program on a pseudo-terminal of its own, started as a terminal starts
// it: the leader of its session and of the terminal's foreground group, in
// a UTF-8 locale. What it prints is kept, with each resize at the point of
// the output the terminal had shown by then.
class TTerminalProgram {
 public:
  TTerminalProgram(const std::vector<std::string>& arguments, TSize size) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("LC_", 0) != 0 && text.rfind("LANG=", 0) != 0 && text.rfind("TERM=", 0) != 0) {
        environment.push_back(text);
      }
    }
    environment.push_back("LC_ALL=C.UTF-8");
    environment.push_back("TERM=xterm");
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    winsize window{static_cast<unsigned short>(size.Rows), static_cast<unsigned short>(size.Columns), 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &window);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    sizes_.push_back({0, size});
  }
  ~TTerminalProgram() {
    if (pid_ > 0 && !waited_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  TTerminalProgram(const TTerminalProgram&) = delete;
  TTerminalProgram& operator=(const TTerminalProgram&) = delete;

  bool Started() const { return pid_ > 0 && master_ >= 0; }

  // Waits, reading as the output comes, until the screen shows what the
  // condition asks (true), or the terminal closes or the bound passes. The
  // bound is for a program that hangs, not a measure of speed.
  bool WaitUntil(const std::function<bool(const TTerminalScreen&)>& holds, int boundSeconds = 240) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    for (;;) {
      if (holds(Screen())) return true;
      if (closed_ || std::chrono::steady_clock::now() > until) return false;
      Read(100);
    }
  }

  // The terminal's new size, as a window resized: the program gets
  // SIGWINCH.
  void Resize(TSize size) {
    winsize window{static_cast<unsigned short>(size.Rows), static_cast<unsigned short>(size.Columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &window);
    sizes_.push_back({output_.size(), size});
    kill(pid_, SIGWINCH);
  }

  // Ctrl-C: SIGINT to the terminal's foreground group.
  void Interrupt() { kill(-pid_, SIGINT); }

  // Reads to the end of the output; the exit status, -1 after a signal.
  int Wait(int boundSeconds = 300) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (!closed_ && std::chrono::steady_clock::now() < until) Read(100);
    int status = 0;
    if (!closed_) kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What the terminal shows: the output, the terminal resized where it was.
  TTerminalScreen Screen() const {
    TTerminalScreen screen(sizes_[0].Size.Columns, sizes_[0].Size.Rows);
    std::size_t fed = 0;
    for (std::size_t n = 1; n < sizes_.size(); ++n) {
      screen.Feed(std::string_view(output_).substr(fed, sizes_[n].At - fed));
      fed = sizes_[n].At;
      screen.Resize(sizes_[n].Size.Columns, sizes_[n].Size.Rows);
    }
    screen.Feed(std::string_view(output_).substr(fed));
    return screen;
  }
  const std::string& Output() const { return output_; }

 private:
  void Read(int waitMs) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closed_ = true;  // EIO: every holder of the terminal has closed it
    }
  }

  struct TResize {
    std::size_t At;  // the output shown before it
    TSize Size;
  };
  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  bool waited_ = false;
  std::string output_;
  std::vector<TResize> sizes_;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A line of the station's table: a place's, or the passes so far.
bool InTable(const std::string& text) {
  for (const char* place : kPlaces) {
    if (StartsWith(text, std::string(place) + " ")) return true;
  }
  return text.find(" so far") != std::string::npos;
}

std::string Shown(const TTerminalScreen& screen) {
  std::string text;
  for (const TTerminalScreen::TRow& row : screen.Rows()) text += row.Text + (row.Wrapped ? "\\\n" : "\n");
  return text;
}

// The table is the last thing the screen shows (or the last but the
// summary, once the station has ended), below the lines said.
bool TableLast(const TTerminalScreen& screen, bool ended) {
  const std::vector<std::string> lines = screen.Lines();
  if (lines.size() < (ended ? 2u : 1u)) return false;
  const std::string& last = lines[lines.size() - (ended ? 2 : 1)];
  return last.find(" so far") != std::string::npos;
}

// What must hold of the screen whenever the station has drawn its table
// after the lines said: each line said once, whole, above the table; the
// table once, its lines one after the other, each fitting the width, none
// wrapped; the failed place's reason cut with the mark. Only a line said
// (which the view never cuts) may wrap.
void ExpectWhole(const TTerminalScreen& screen, int columns, const std::vector<std::string>& said) {
  SCOPED_TRACE("the screen at " + std::to_string(columns) + " columns:\n" + Shown(screen));
  const std::vector<std::string> lines = screen.Lines();
  std::vector<std::size_t> table;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (InTable(lines[n])) table.push_back(n);
  }
  ASSERT_EQ(table.size(), 5u) << "a line per place and the passes so far, each once";
  EXPECT_EQ(table.back() - table.front(), 4u) << "the table's lines one after the other";
  for (std::size_t n = 0; n < 4; ++n) EXPECT_TRUE(StartsWith(lines[table[n]], std::string(kPlaces[n]) + " "));
  const std::string& failed = lines[table[1]];
  EXPECT_NE(failed.find("failed: the controller"), std::string::npos) << failed;
  EXPECT_TRUE(failed.ends_with(kEllipsis)) << failed;
  for (const std::string& text : said) {
    std::size_t found = 0;
    std::size_t at = lines.size();
    for (std::size_t n = 0; n < lines.size(); ++n) {
      if (lines[n].find(text) != std::string::npos) {
        ++found;
        at = n;
      }
    }
    EXPECT_EQ(found, 1u) << text;
    EXPECT_LT(at, table.front()) << text << ": above the table";
  }
  // Row by row: the table's rows fit, and only lines said wrap.
  bool inSaid = false;
  for (const TTerminalScreen::TRow& row : screen.Rows()) {
    const bool starts = !inSaid;
    if (starts) inSaid = StartsWith(row.Text, "velmarin-update: ");
    if (InTable(row.Text) && starts) {
      EXPECT_FALSE(row.Wrapped) << row.Text;
      EXPECT_LT(row.Cells, static_cast<std::size_t>(columns)) << row.Text;
    }
    if (row.Wrapped) {
      EXPECT_TRUE(inSaid) << "a line wrapped that no line said: " << row.Text;
    }
    if (!row.Wrapped) inSaid = false;
  }
}

// The failed place's line as drawn at a width: once, whole, in the width.
bool FailedLineDrawnAt(const TTerminalScreen& screen, int columns, int before) {
  std::size_t found = 0;
  bool fits = false;
  for (const TTerminalScreen::TRow& row : screen.Rows()) {
    if (!StartsWith(row.Text, "1-2 ")) continue;
    ++found;
    const std::size_t cells = row.Cells;
    // Narrowed: it fits the new width; widened: it takes the room won.
    fits = !row.Wrapped && cells < static_cast<std::size_t>(columns) &&
           (columns > before ? cells >= static_cast<std::size_t>(before) : true);
  }
  return found == 1 && fits;
}

// A board folder with the mixed set's boards as the set makes them: a run
// asked for a new folder makes it whole before it looks for its (absent)
// place.
void MakeMixedFolder(const fs::path& boards) {
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=mixed --simulate-dir=" +
                                 test::Quoted(boards) + " --virtual-time --place=1-9")
                .Status,
            1);
}

struct TTerminalCase {
  const char* Name;
  TSize Size;
  TSize Resized;
};

void PrintTo(const TTerminalCase& c, std::ostream* out) { *out << c.Name; }

class StationOnTerminal : public testing::TestWithParam<TTerminalCase> {};

TEST_P(StationOnTerminal, NoticesStayAboveTheTableWhichFitsTheTerminalAsItIsResized) {
  const TTerminalCase& c = GetParam();
  // A folder named as a German service desk names it: an umlaut in every
  // path the notices name.
  test::TTemporaryFolder folder("velmarin-station-terminal-pr\xC3\xBC" "fplatz");
  const fs::path boards = folder.Path / "boards";
  const fs::path report = folder.Path / "station.json";
  const fs::path log = folder.Path / "passes.log";
  fs::create_directories(folder.Path);
  MakeMixedFolder(boards);

  TTerminalProgram station({VELMARIN_CONSOLE_PROGRAM, "--simulate-dir=" + boards.string(), "--station",
                            "--virtual-time", "--steps", "flashdata", "--report", report.string(), "--log",
                            log.string()},
                           c.Size);
  ASSERT_TRUE(station.Started());
  // Every board plugged in at the start has had its pass.
  ASSERT_TRUE(station.WaitUntil([](const TTerminalScreen& screen) {
    for (const std::string& line : screen.Lines()) {
      if (line.find("4 boards: 3 updated, 1 failed so far") != std::string::npos) return true;
    }
    return false;
  })) << Shown(station.Screen());
  // A board file misnamed while the station waits: a notice, the table
  // drawn again below it.
  fs::copy_file(boards / "board0.vboard", boards / "copy.vboard");
  ASSERT_TRUE(station.WaitUntil([](const TTerminalScreen& screen) {
    const std::vector<std::string> lines = screen.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.find(kPassedOver) != std::string::npos; }) &&
           TableLast(screen, false);
  })) << Shown(station.Screen());
  ExpectWhole(station.Screen(), c.Size.Columns, {kPassedOver});

  // The window resized: the table is drawn again to fit, and the old one
  // leaves nothing behind.
  station.Resize(c.Resized);
  ASSERT_TRUE(station.WaitUntil([&c](const TTerminalScreen& screen) {
    return FailedLineDrawnAt(screen, c.Resized.Columns, c.Size.Columns) && TableLast(screen, false);
  })) << Shown(station.Screen());
  ExpectWhole(station.Screen(), c.Resized.Columns, {kPassedOver});

  station.Interrupt();
  EXPECT_EQ(station.Wait(), 1) << Shown(station.Screen());
  const TTerminalScreen screen = station.Screen();
  ExpectWhole(screen, c.Resized.Columns, {kPassedOver, kStopSaid});
  ASSERT_TRUE(TableLast(screen, true)) << Shown(screen);
  EXPECT_EQ(screen.Lines().back(), "4 boards: 3 updated, 1 failed") << Shown(screen);

  // The whole reason is in the pass log and the report.
  std::size_t logged = 0;
  for (const json& entry : test::PassLogEntries(log)) {
    if (entry.value("place", std::string()) != "1-2") continue;
    ++logged;
    EXPECT_EQ(entry.value("reason", std::string()), kBareReason) << entry.dump();
  }
  EXPECT_EQ(logged, 1u);
  const json written = test::ReadJson(report);
  ASSERT_FALSE(written.is_discarded());
  std::size_t reported = 0;
  for (const json& board : written["boards"]) {
    if (board.value("place", std::string()) != "1-2") continue;
    ++reported;
    EXPECT_EQ(board.value("reason", std::string()), kBareReason) << board.dump();
  }
  EXPECT_EQ(reported, 1u) << written.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Terminals, StationOnTerminal,
                         testing::Values(TTerminalCase{"At80x24NarrowedTo60x20", {80, 24}, {60, 20}},
                                         TTerminalCase{"At60x20WidenedTo80x24", {60, 20}, {80, 24}}),
                         [](const testing::TestParamInfo<TTerminalCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace velmarin
