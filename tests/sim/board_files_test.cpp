#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/files/board_files.h"
#include "sim/files/board_folder.h"
#include "sim/files/save_temporaries.h"
#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/file_bytes.h"
#include "support/programs/this_process.h"
#include "support/temporary_folder.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

using test::FileBytes;
void Write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

TEST(BoardFiles, SaveAndLoadKeepEverything) {
  test::TTemporaryFolder folder("velmarin-files");
  TVirtualClock clock;
  TVirtualBus bus(clock);
  TBoardFolder boards(folder.Path.string(), bus);
  ASSERT_EQ(boards.Open("two", TEmptyFolder::MakeSet), "");
  ASSERT_EQ(bus.Boards().size(), 2u);
  bus.Boards()[0]->Eeprom.Bytes()[0x3456] = 0x42;
  bus.Boards()[1]->Epcs.RawMemory()[0x1FFFF] = 0x24;
  ASSERT_EQ(boards.Save(), "");

  TVirtualBus again(clock);
  ASSERT_EQ(TBoardFolder(folder.Path.string(), again).Open("none", TEmptyFolder::MakeSet), "");
  ASSERT_EQ(again.Boards().size(), 2u);
  EXPECT_EQ(again.Boards()[0]->Eeprom.Bytes(), bus.Boards()[0]->Eeprom.Bytes());
  EXPECT_EQ(again.Boards()[1]->Epcs.RawMemory(), bus.Boards()[1]->Epcs.RawMemory());
  EXPECT_EQ(again.Boards()[0]->Registers, bus.Boards()[0]->Registers);
  EXPECT_EQ(again.Boards()[0]->Name(), bus.Boards()[0]->Name());
  EXPECT_EQ(again.Boards()[1]->HardwareFraming, 1);
  // Loading is a power-up: the boards boot their firmware.
  EXPECT_EQ(again.Boards()[0]->Code, TCodeKind::Firmware);
}

// Two programs on one folder: one updates board 0 while the other, working
// on board 1, has only scanned board 0 (which sets registers). The second
// must not write board 0 back as it read it; a board whose memories it
// changed it writes back.
TEST(BoardFiles, RegistersAScanSetDoNotMakeABoardWrittenBack) {
  test::TTemporaryFolder folder("velmarin-files-registers");
  TVirtualClock clock;
  TVirtualBus first(clock);
  TBoardFolder firstBoards(folder.Path.string(), first);
  ASSERT_EQ(firstBoards.Open("two", TEmptyFolder::MakeSet), "");
  ASSERT_EQ(firstBoards.Save(), "");
  TVirtualBus beside(clock);
  TBoardFolder besideBoards(folder.Path.string(), beside);
  ASSERT_EQ(besideBoards.Open("none", TEmptyFolder::MakeSet), "");
  first.Boards()[0]->Eeprom.Bytes()[0x100] ^= 0x5A;  // the update beside
  ASSERT_EQ(firstBoards.Save(), "");
  const std::string updated = FileBytes(folder.Path / "board0.vboard");
  beside.Boards()[0]->Registers[0x11] = 0x3C;  // what a scan leaves
  beside.Boards()[1]->Eeprom.Bytes()[0x200] ^= 0xA5;
  ASSERT_EQ(besideBoards.Save(), "");
  EXPECT_EQ(FileBytes(folder.Path / "board0.vboard"), updated) << "board 0 was written back as it was read";
  TVirtualBus again(clock);
  ASSERT_EQ(TBoardFolder(folder.Path.string(), again).Open("none", TEmptyFolder::MakeSet), "");
  EXPECT_EQ(again.Boards()[1]->Eeprom.Bytes(), beside.Boards()[1]->Eeprom.Bytes());
}

// A bad file plugs no board and is never written: it is among the folder's
// files that cannot be read, by its name, its fault and the place it names.
TEST(BoardFiles, BadFilesAreRefusedWithTheirNameAndLeftAlone) {
  test::TTemporaryFolder folder("velmarin-bad");
  TVirtualClock clock;
  {
    TVirtualBus bus(clock);
    TBoardFolder boards(folder.Path.string(), bus);
    ASSERT_EQ(boards.Open("standard-cii", TEmptyFolder::MakeSet), "");
    ASSERT_EQ(boards.Save(), "");
  }
  const fs::path file = folder.Path / "board0.vboard";
  const std::string good = FileBytes(file);
  const std::size_t data = good.find("\n\n") + 2;
  struct Case {
    const char* what;
    std::string content;
    const char* message;
  } const cases[] = {
      {"truncated data", good.substr(0, good.size() - 1000), "is truncated: "},
      {"truncated header", good.substr(0, 40), "is truncated in its header"},
      {"longer", good + "x", "is longer than its header says"},
      {"other version", std::string(good).replace(good.find("version 1"), 9, "version 2"), "has version 2"},
      {"wrong size", std::string(good).replace(good.find("eeprom-bytes 65536"), 18, "eeprom-bytes 32768"),
       "declares 32768 EEPROM bytes"},
      {"wrong device size", std::string(good).replace(good.find("epcs-bytes"), 17, "epcs-bytes 524288"),
       "configuration device bytes"},
      {"not a board file", "hello\n", "is not a virtual board file"},
      {"empty", "", "is not a virtual board file"},
      {"header only", good.substr(0, data), "is truncated: 0 of"},
  };
  for (const Case& c : cases) {
    Write(file, c.content);
    TVirtualBus bus(clock);
    TBoardFolder boards(folder.Path.string(), bus);
    ASSERT_EQ(boards.Open("default", TEmptyFolder::MakeSet), "") << c.what;
    EXPECT_TRUE(bus.Boards().empty()) << c.what << ": no board, not even the set's";
    ASSERT_EQ(boards.Unreadable().size(), 1u) << c.what;
    const TUnreadableBoardFile bad = boards.Unreadable()[0];
    const std::string& fault = bad.Message;
    EXPECT_NE(fault.find(file.string()), std::string::npos) << c.what << ": " << fault;
    EXPECT_NE(fault.find(c.message), std::string::npos) << c.what << ": " << fault;
    EXPECT_EQ(bad.File, "board0.vboard");
    EXPECT_EQ(fault, "virtual board file " + file.string() + ": " + bad.Fault) << c.what;
    // The place is known once the whole header has named it.
    EXPECT_EQ(bad.Place, c.content.size() >= data ? "1-1" : "") << c.what;
    ASSERT_EQ(boards.Save(), "");
    EXPECT_EQ(FileBytes(file), c.content) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1) << c.what;
  }
}

// A program's own save temporary is known as this program's while it runs:
// a program opening the folder leaves it.
TEST(BoardFiles, ASaveTemporaryIsThisProgramsWhileItRuns) {
  test::TTemporaryFolder folder("velmarin-own-save");
  fs::create_directories(folder.Path);
  const std::string temporary = SaveTemporaryPath((folder.Path / "board0.vboard").string());
  const std::string name = fs::path(temporary).filename().string();
  std::uint64_t saver = 0;
  ASSERT_TRUE(IsSaveTemporaryName(name, &saver)) << name;
  EXPECT_EQ(saver, static_cast<std::uint64_t>(test::ThisProcessId())) << name;
  Write(temporary, "half a board");
  EXPECT_EQ(RemoveStaleSaveTemporaries(folder.Path.string()), "");
  EXPECT_TRUE(fs::exists(temporary));
  // Names the saves never make are not taken for theirs.
  for (const char* other : {"board0.vboard.new", "board0.vboard.new-", "board0.vboard.new-12x", "notes.new-1",
                            "board0.vboard.new-99999999999", "board01.vboard.new-1"}) {
    EXPECT_FALSE(IsSaveTemporaryName(other)) << other;
  }
}

}  // namespace
}  // namespace velmarin::sim
