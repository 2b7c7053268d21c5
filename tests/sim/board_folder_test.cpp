#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/devices/guid.h"
#include "platform/devices/win_errors.h"
#include "sim/files/board_files.h"
#include "sim/files/board_folder.h"
#include "sim/sets/board_sets.h"
#include "support/file_bytes.h"
#include "support/temporary_folder.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

using test::FileBytes;

// The place a board file names.
std::string PlaceOf(const fs::path& path) {
  TBoardFileData data;
  EXPECT_EQ(ParseBoardText(FileBytes(path), path.string(), data), "") << path;
  return data.Name;
}

std::vector<std::string> BoardFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".vboard") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Places(TVirtualBus& bus) {
  std::vector<std::string> places;
  for (TVirtualBoard* board : bus.Boards()) {
    if (board->Present) places.push_back(board->Name());
  }
  return places;
}

void MakeFolder(const fs::path& folder, const char* set) {
  TVirtualClock clock;
  TVirtualBus bus(clock);
  TBoardFolder boards(folder.string(), bus);
  ASSERT_EQ(boards.Open(set, TEmptyFolder::MakeSet), "");
  ASSERT_EQ(boards.Save(), "");
}

// A program on a folder: its bus of the folder's boards, which the folder
// holds while they are open.
struct TProgramOnFolder {
  TVirtualBus Bus;
  TBoardFolder Boards;
  TProgramOnFolder(TVirtualClock& clock, const fs::path& folder) : Bus(clock), Boards(folder.string(), Bus) {
    EXPECT_EQ(Boards.Open("default", TEmptyFolder::MakeSet), "");
    Bus.SetKeeper(&Boards);
  }
  std::string Path(int board) { return Bus.Boards()[static_cast<std::size_t>(board)]->InterfacePath(); }
};

// A board taken out of a folder leaves a gap in the numbers: the folder opens
// as a bus with fewer boards, and each board goes back into the file it came
// from; no file is made for the board taken out.
TEST(BoardFolder, ABoardTakenOutLeavesAGapAndEachBoardKeepsItsFile) {
  struct Case {
    std::vector<int> takenOut;
  } const cases[] = {{{1}}, {{0}}, {{0, 2}}, {{3}}, {{1, 2, 3}}};
  for (const Case& c : cases) {
    test::TTemporaryFolder folder("velmarin-gap");
    MakeFolder(folder.Path, "mixed");
    std::vector<std::pair<std::string, std::string>> left;  // file, place
    for (int number = 0; number < 4; ++number) {
      const std::string file = BoardFileName(static_cast<std::size_t>(number));
      if (std::find(c.takenOut.begin(), c.takenOut.end(), number) != c.takenOut.end()) {
        fs::remove(folder.Path / file);
      } else {
        left.emplace_back(file, PlaceOf(folder.Path / file));
      }
    }
    TVirtualClock clock;
    TVirtualBus bus(clock);
    TBoardFolder boards(folder.Path.string(), bus);
    ASSERT_EQ(boards.Open("default", TEmptyFolder::MakeSet), "") << c.takenOut.size();
    ASSERT_EQ(bus.Boards().size(), left.size());
    for (std::size_t at = 0; at < left.size(); ++at) {
      EXPECT_EQ(bus.Boards()[at]->Name(), left[at].second) << "in the order of the files' numbers";
      bus.Boards()[at]->Eeprom.Bytes()[0x7000] = static_cast<std::uint8_t>(0x30 + at);
    }
    ASSERT_EQ(boards.Save(), "");
    std::vector<std::string> files;
    for (const auto& [file, place] : left) {
      files.push_back(file);
      EXPECT_EQ(PlaceOf(folder.Path / file), place) << file << " got another board";
    }
    EXPECT_EQ(BoardFiles(folder.Path), files);
    TVirtualBus again(clock);
    ASSERT_EQ(TBoardFolder(folder.Path.string(), again).Open("default", TEmptyFolder::MakeSet), "");
    for (std::size_t at = 0; at < left.size(); ++at) {
      EXPECT_EQ(again.Boards()[at]->Eeprom.Bytes()[0x7000], 0x30 + at) << left[at].first;
    }
  }
}

// What looks like a board file but is none, and a second file for a place
// that has its board, are passed over, and a person is told once each.
TEST(BoardFolder, FilesThatAreNoBoardsArePassedOverAndSaid) {
  test::TTemporaryFolder folder("velmarin-names");
  MakeFolder(folder.Path, "two");
  const std::string first = FileBytes(folder.Path / "board0.vboard");
  for (const char* copy : {"copy-of-0.vboard", "board01.vboard", "board1.vboard.vboard", "board7.vboard"}) {
    std::ofstream(folder.Path / copy, std::ios::binary) << first;
  }
  std::ofstream(folder.Path / "notes.txt") << "not a board";
  std::vector<std::string> said;
  TVirtualClock clock;
  TVirtualBus bus(clock);
  TBoardFolder boards(folder.Path.string(), bus, nullptr, [&](const std::string& line) { said.push_back(line); });
  ASSERT_EQ(boards.Open("default", TEmptyFolder::MakeSet), "");
  EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-2"}));
  for (const char* passed : {"copy-of-0.vboard is passed over", "board01.vboard is passed over",
                             "board1.vboard.vboard is passed over", "board7.vboard is passed over: it names place 1-1"}) {
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [&](const std::string& line) { return line.find(passed) != std::string::npos; }),
              1)
        << passed;
  }
  EXPECT_EQ(said.size(), 4u);
  boards.Follow();
  boards.Follow();
  EXPECT_EQ(said.size(), 4u) << "said once";
  // The place is free again once its board's file is gone: the other file's board comes.
  fs::remove(folder.Path / "board0.vboard");
  boards.Follow();
  EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-2"}));
  ASSERT_EQ(boards.Save(), "");
  EXPECT_FALSE(fs::exists(folder.Path / "board0.vboard"));
}

// A board file that cannot be read whole plugs no board, and the others are
// there all the same. It is said once it stays as it is (one still being
// copied in changes from look to look), once, and read again when it
// changes: whole, its board comes.
TEST(BoardFolder, AFileThatCannotBeReadIsSaidOnceAndItsBoardComesWhenItIsWhole) {
  test::TTemporaryFolder folder("velmarin-unreadable");
  MakeFolder(folder.Path, "rack");
  const std::string whole = FileBytes(folder.Path / "board1.vboard");
  const auto cut = [&](std::size_t size) {
    std::ofstream(folder.Path / "board1.vboard", std::ios::binary | std::ios::trunc) << whole.substr(0, size);
  };
  const auto saidOf = [](const std::vector<std::string>& said) {
    return std::count_if(said.begin(), said.end(), [](const std::string& line) {
      return line.find(": board1.vboard cannot be read: is truncated: ") != std::string::npos;
    });
  };

  // There at the start: the other boards are on the bus; saying it is the
  // opener's to choose, and no look says it again.
  cut(3000);
  {
    std::vector<std::string> said;
    TVirtualClock clock;
    TVirtualBus bus(clock);
    TBoardFolder boards(folder.Path.string(), bus, nullptr, [&](const std::string& line) { said.push_back(line); });
    ASSERT_EQ(boards.Open("default", TEmptyFolder::NoBoards), "");
    EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-3", "1-4"}));
    ASSERT_EQ(boards.Unreadable().size(), 1u);
    EXPECT_EQ(boards.Unreadable()[0].Place, "1-2");
    EXPECT_EQ(boards.Unreadable()[0].Fault, "is truncated: 2617 of 196608 data bytes");
    EXPECT_TRUE(said.empty());
    boards.SayUnreadable();
    for (int look = 0; look < 5; ++look) boards.Follow();
    EXPECT_EQ(said, (std::vector<std::string>{"virtual board folder " + folder.Path.string() +
                                              ": board1.vboard cannot be read: is truncated: 2617 of 196608 data bytes"}));
    EXPECT_EQ(FileBytes(folder.Path / "board1.vboard"), whole.substr(0, 3000)) << "left as it was";
  }

  // Coming while the folder is watched, copied in a part at a time.
  fs::remove(folder.Path / "board1.vboard");
  std::vector<std::string> said;
  TVirtualClock clock;
  TVirtualBus bus(clock);
  TBoardFolder boards(folder.Path.string(), bus, nullptr, [&](const std::string& line) { said.push_back(line); });
  ASSERT_EQ(boards.Open("default", TEmptyFolder::NoBoards), "");
  boards.Follow();
  for (const std::size_t size : {std::size_t{1000}, std::size_t{50000}, std::size_t{100000}}) {
    cut(size);
    boards.Follow();
  }
  EXPECT_EQ(saidOf(said), 0) << "said while it was being copied in";
  for (int look = 0; look < 5; ++look) boards.Follow();
  EXPECT_EQ(saidOf(said), 1);
  EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-3", "1-4"}));
  // Whole at last: its board comes, at its place on the bus.
  std::ofstream(folder.Path / "whole.tmp", std::ios::binary) << whole;
  fs::rename(folder.Path / "whole.tmp", folder.Path / "board1.vboard");
  boards.Follow();
  EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-2", "1-3", "1-4"}));
  EXPECT_TRUE(boards.Unreadable().empty());
  EXPECT_EQ(said.size(), 1u);
}

// Two programs on one folder, as two on one bus: the board one of them has
// open the other cannot open (32, the driver's answer), and once it is
// closed the other finds it as the first left it.
TEST(BoardFolder, ABoardOpenInOneProgramIsHeldFromTheOther) {
  test::TTemporaryFolder folder("velmarin-held");
  MakeFolder(folder.Path, "two");
  TVirtualClock clock;
  TProgramOnFolder one(clock, folder.Path);
  TProgramOnFolder beside(clock, folder.Path);
  TVirtualBus& first = one.Bus;
  TVirtualBus& second = beside.Bus;
  TBoardFolder& secondBoards = beside.Boards;
  secondBoards.SetHeldBoardWait(std::chrono::milliseconds(0));
  one.Boards.SetHeldBoardWait(std::chrono::milliseconds(0));
  const std::string board0 = one.Path(0);
  const std::string board1 = one.Path(1);

  std::uint32_t error = 0;
  const DeviceHandle held = first.Open(board0, error);
  ASSERT_NE(held, kNoDevice);
  EXPECT_EQ(second.Open(board0, error), kNoDevice);
  EXPECT_EQ(error, kErrorSharingViolation);
  const DeviceHandle other = second.Open(board1, error);
  EXPECT_NE(other, kNoDevice) << "the other board is free";
  second.Close(other);

  first.Boards()[0]->Eeprom.Bytes()[0x4321] ^= 0xFF;
  const std::uint8_t written = first.Boards()[0]->Eeprom.Bytes()[0x4321];
  first.Close(held);
  // In its file at once, not only when the program ends.
  TVirtualBus reader(clock);
  ASSERT_EQ(TBoardFolder(folder.Path.string(), reader).Open("default", TEmptyFolder::MakeSet), "");
  EXPECT_EQ(reader.Boards()[0]->Eeprom.Bytes()[0x4321], written);

  const DeviceHandle taken = second.Open(board0, error);
  ASSERT_NE(taken, kNoDevice) << "free again once closed";
  EXPECT_EQ(second.Boards()[0]->Eeprom.Bytes()[0x4321], written) << "the board as the other program left it";
  EXPECT_EQ(first.Open(board0, error), kNoDevice);
  second.Close(taken);
  // Nothing the second program did changed the board: it writes nothing back.
  const auto time = fs::last_write_time(folder.Path / "board0.vboard");
  ASSERT_EQ(secondBoards.Save(), "");
  EXPECT_EQ(fs::last_write_time(folder.Path / "board0.vboard"), time);
}

// A hold ends with the program that has it, however it ends.
TEST(BoardFolder, AHoldEndsWithItsProgram) {
  test::TTemporaryFolder folder("velmarin-hold-end");
  MakeFolder(folder.Path, "two");
  TVirtualClock clock;
  TProgramOnFolder other(clock, folder.Path);
  other.Boards.SetHeldBoardWait(std::chrono::milliseconds(0));
  const std::string board0 = other.Path(0);
  std::uint32_t error = 0;
  {
    TProgramOnFolder ending(clock, folder.Path);
    ASSERT_NE(ending.Bus.Open(board0, error), kNoDevice);
    EXPECT_EQ(other.Bus.Open(board0, error), kNoDevice);
  }
  EXPECT_NE(other.Bus.Open(board0, error), kNoDevice);
}

// A program that looks at a board has it for moments: an open waits for it
// (in the machine's time) instead of failing at once.
TEST(BoardFolder, AnOpenWaitsForABoardAnotherProgramHasForAMoment) {
  test::TTemporaryFolder folder("velmarin-hold-wait");
  MakeFolder(folder.Path, "two");
  TVirtualClock clock;
  TProgramOnFolder one(clock, folder.Path);
  TProgramOnFolder other(clock, folder.Path);
  TVirtualBus& first = one.Bus;
  TVirtualBus& second = other.Bus;
  const std::string board0 = one.Path(0);
  std::uint32_t error = 0;
  const DeviceHandle looked = first.Open(board0, error);
  ASSERT_NE(looked, kNoDevice);
  std::thread lookingDone([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.Close(looked);
  });
  const DeviceHandle opened = second.Open(board0, error);
  lookingDone.join();
  EXPECT_NE(opened, kNoDevice) << "error " << error;
}

// Watching: a folder removed or renamed away takes its boards with it, and
// they come back with it; a watch of a folder that is not there yet starts
// with no boards and finds them as their files come.
TEST(BoardFolder, AFolderThatGoesTakesItsBoardsAndOneThatComesBringsThem) {
  test::TTemporaryFolder root("velmarin-folder-goes");
  fs::create_directories(root.Path);
  const fs::path folder = root.Path / "boards";
  MakeFolder(folder, "two");
  TVirtualClock clock;
  TVirtualBus bus(clock);
  TBoardFolder boards(folder.string(), bus);
  ASSERT_EQ(boards.Open("default", TEmptyFolder::NoBoards), "");
  EXPECT_EQ(Places(bus).size(), 2u);
  fs::rename(folder, root.Path / "away");
  boards.Follow();
  EXPECT_TRUE(Places(bus).empty());
  fs::rename(root.Path / "away", folder);
  boards.Follow();
  EXPECT_EQ(Places(bus), (std::vector<std::string>{"1-1", "1-2"}));

  const fs::path later = root.Path / "later";
  TVirtualBus watched(clock);
  TBoardFolder watchedBoards(later.string(), watched);
  ASSERT_EQ(watchedBoards.Open("rack", TEmptyFolder::NoBoards), "");
  EXPECT_TRUE(watched.Boards().empty()) << "no board is listed that no file holds";
  EXPECT_FALSE(fs::exists(later)) << "a watch makes no folder";
  watchedBoards.Follow();
  EXPECT_TRUE(watched.Boards().empty());
  fs::create_directories(later);
  fs::copy_file(folder / "board1.vboard", later / "board0.vboard");
  watchedBoards.Follow();
  EXPECT_EQ(Places(watched), (std::vector<std::string>{"1-2"}));
}

}  // namespace
}  // namespace velmarin::sim
