#include <gtest/gtest.h>

#include <sstream>

#include "link/register_access.h"
#include "link/status_codes.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// The widths per register as the board documentation lists them, sixteen to a row.
struct WidthRow {
  // The strings give the widths of this register and the fifteen after it. Read and write tables
  // are not interchangeable: outside protocol 2, register 5 has width 1 for reading and 2 for
  // writing.
  std::uint32_t first;
  const char* readProtocol2;
  const char* readOther;
  const char* writeProtocol2;
  const char* writeOther;
} const kDocumentedWidths[] = {
    {0, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 1 2 2 2 1 1 1 1 1 2 1 1 1 1 1", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 1 2 2 2 2 1 1 1 1 2 1 1 1 1 1"},
    {16, "1 1 1 1 1 1 1 1 2 2 1 1 1 1 1 2", "1 2 2 1 2 2 2 1 3 1 1 1 1 2 2 3", "1 1 1 1 1 1 1 1 2 2 1 1 1 1 1 1", "1 2 2 1 1 1 1 1 3 3 1 1 2 1 1 1"},
    {32, "2 2 2 2 1 1 2 2 1 1 1 2 2 1 1 1", "3 1 3 3 1 1 3 3 1 2 2 4 4 1 1 2", "2 2 2 2 1 1 1 2 1 1 1 2 2 1 1 1", "3 3 3 3 2 2 1 3 1 2 2 4 4 1 1 2"},
    {48, "1 1 1 2 2 1 1 1 1 1 1 1 1 1 1 1", "2 2 1 4 4 1 1 1 2 1 1 1 1 1 2 1", "1 1 1 2 2 1 1 1 1 1 1 1 1 1 1 1", "2 2 1 4 4 1 1 1 2 1 1 1 1 1 2 1"},
    {64, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2", "1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2", "1 1 1 1 1 1 1 1 4 4 4 4 4 4 4 4"},
    {80, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 2 2 2 1 1 1 1 2 1 2 1 2 2 2 2", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 2 2 2 1 1 1 1 2 1 2 1 2 2 2 2"},
    {96, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 2 2 2 2 2 2 2 2 1 1 1 1 1 1 1", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "2 2 2 2 2 2 2 2 2 1 1 1 1 1 1 1"},
    {112, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2", "1 1 1 1 1 1 1 1 2 1 1 1 1 1 1 3", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2", "1 1 1 1 1 1 1 1 2 1 1 1 1 1 1 4"}
};

void ExpectRow(const std::array<std::uint8_t, 128>& table, std::uint32_t first, const char* row, const char* what) {
  std::istringstream numbers(row);
  for (std::uint32_t reg = first; reg < first + 16; ++reg) {
    // An int, because >> into a uint8_t would take a character and not a number. Starting from 0
    // makes a row that runs short fail instead of repeating the last width.
    int width = 0;
    numbers >> width;
    EXPECT_EQ(table[reg], width) << what << " register " << reg;
  }
}

TEST(RegisterWidths, MatchTheDocumentedTables) {
  const TRegisterWidths& widths = RegisterWidths();
  for (const WidthRow& row : kDocumentedWidths) {
    ExpectRow(widths.ReadProtocol2, row.first, row.readProtocol2, "read p2");
    ExpectRow(widths.ReadOther, row.first, row.readOther, "read other");
    ExpectRow(widths.WriteProtocol2, row.first, row.writeProtocol2, "write p2");
    ExpectRow(widths.WriteOther, row.first, row.writeOther, "write other");
  }
}

struct RegisterAccess : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;

  // The version settles the generation at opening: {0, 7, 39} gives the first, {0, 8, 52} and {0,
  // 8, 54} give protocol 2.
  void Open(std::array<std::uint8_t, 3> version) {
    board = &rig.AddBoard("a", version);
    rig.OpenSlot(0);
    rig.Bus.Transcript().Clear();
    rig.Debug.Clear();
  }
};

TEST_F(RegisterAccess, SecondGenerationReadAnnouncesItsWidthAndTakesFourBytes) {
  Open({0, 8, 54});
  board->Registers[17] = 0xA1B2C3D4;
  std::uint32_t value = 0;
  EXPECT_EQ(RegRead(rig.Link, 0, 17, value), kOk);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(), (std::vector<std::vector<std::uint8_t>>{{0x20, 17, 1}}));
}

TEST_F(RegisterAccess, FirstGenerationReadTakesTheAnnouncedWidth) {
  Open({0, 7, 39});
  board->Registers[31] = 0xAABBCCDD;
  std::uint32_t value = 0;
  EXPECT_EQ(RegRead(rig.Link, 0, 31, value), kOk);
  // Three bytes are taken, so the top byte 0xAA is lost.
  EXPECT_EQ(value, 0x00BBCCDDu);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(), (std::vector<std::vector<std::uint8_t>>{{0x20, 31, 3}}));
}

// Protocol 2 sends the low half first, high byte leading: CC DD, then AA BB. The first generation
// sends width 2 low byte first, DD CC, and the upper half of the value is dropped.
TEST_F(RegisterAccess, WriteFramingOfBothGenerations) {
  Open({0, 8, 52});
  EXPECT_EQ(RegWrite(rig.Link, 0, 5, 0xAABBCCDD), kOk);
  EXPECT_EQ(board->Registers[5], 0xAABBCCDDu);
  // Host and board are switched together; changing one side alone gives the altered values of the
  // next test.
  rig.Link.Adapter(0)->Protocol = 1;
  board->FirmwareVersion = {0, 7, 39};
  EXPECT_EQ(RegWrite(rig.Link, 0, 5, 0xAABBCCDD), kOk);
  EXPECT_EQ(board->Registers[5], 0x0000CCDDu);
  EXPECT_EQ(rig.Bus.Transcript().CommandBlocks(),
            (std::vector<std::vector<std::uint8_t>>{{0x25, 0x05, 0x01, 0xCC, 0xDD, 0xAA, 0xBB},
                                                    {0x25, 0x05, 0x02, 0xDD, 0xCC}}));
}

TEST_F(RegisterAccess, HostFramingAsTheWrongGenerationGetsWhatTheBoardMakesOfIt) {
  Open({0, 8, 54});
  rig.Link.Adapter(0)->Protocol = 1;  // the host thinks first generation
  board->Registers[39] = 0x00000C00;
  std::uint32_t value = 0;
  EXPECT_EQ(RegRead(rig.Link, 0, 39, value), kOk);
  EXPECT_EQ(value, 0x000C00u);  // three of the four bytes
  EXPECT_EQ(RegWrite(rig.Link, 0, 5, 0x1234), kOk);
  // The board takes 0x34 as the high byte and 0x12 as the low one. RegWrite still returned kOk, so
  // a wrong Protocol goes unreported.
  EXPECT_EQ(board->Registers[5], 0x00003412u);  // the board read a seven-byte frame from five bytes
}

TEST_F(RegisterAccess, ConverterTypeFourWidensRegisters11And27) {
  Open({0, 8, 54});
  EXPECT_EQ(WriteSize(rig.Link, 0, 11), 1);
  EXPECT_EQ(WriteSize(rig.Link, 0, 27), 1);
  rig.Link.Boards[0].Identification.AdcType = 4;
  // The widening holds for protocol 2: register 12 keeps its 1, and after the switch to protocol 1
  // register 11 is back at its table width.
  EXPECT_EQ(WriteSize(rig.Link, 0, 11), 2);
  EXPECT_EQ(WriteSize(rig.Link, 0, 27), 2);
  EXPECT_EQ(WriteSize(rig.Link, 0, 12), 1);
  rig.Link.Adapter(0)->Protocol = 1;
  EXPECT_EQ(WriteSize(rig.Link, 0, 11), 1);
  EXPECT_EQ(WriteSize(rig.Link, 0, 127), 4);
}

TEST_F(RegisterAccess, NamedRegistersAreLogged) {
  Open({0, 8, 54});
  // Registers 2 and 61 have names and are logged in decimal and as eight hex digits; the write to
  // register 5 leaves no line.
  RegWrite(rig.Link, 0, 2, 4294967295u);
  RegWrite(rig.Link, 0, 61, 802);
  RegWrite(rig.Link, 0, 5, 1);
  EXPECT_EQ(rig.Debug.Lines(), (std::vector<std::string>{"[VELMARIN] lower limit = 4294967295 [FFFFFFFF]",
                                                         "[VELMARIN] PCM4220_ADC1 = 802 [00000322]"}));
}

TEST_F(RegisterAccess, Results) {
  Open({0, 8, 54});
  std::uint32_t value = 77;
  // 128 is the first number past the tables. A bad number or a closed board leaves the output at
  // 77, whereas a refused request sets it to 0.
  EXPECT_EQ(RegRead(rig.Link, 0, 128, value), kBadArgument);
  EXPECT_EQ(RegWrite(rig.Link, 0, 128, 1), kBadArgument);
  EXPECT_EQ(RegRead(rig.Link, 1, 3, value), kNotOpen);
  EXPECT_EQ(value, 77u);
  // RegWriteValue reports success as 1 and hands failure codes through.
  EXPECT_EQ(RegWriteValue(rig.Link, 0, 3, 1), 1);
  EXPECT_EQ(RegWriteValue(rig.Link, 1, 3, 1), kNotOpen);
  EXPECT_EQ(RegWriteValue(rig.Link, 0, 200, 1), kBadArgument);
  EXPECT_TRUE(rig.Debug.Lines().size() == 1);  // only the successful write of register 3
  // Covers two requests: the first refusal stops the write, the second stops the RegRead after it,
  // so RegReadValue gets through and finds the 9.
  board->Faults.Refusals.push_back({0, 170, board->RequestsReceived, 2});
  EXPECT_EQ(RegWriteValue(rig.Link, 0, 3, 1), kRefused);
  board->Registers[7] = 9;
  EXPECT_EQ(RegRead(rig.Link, 0, 7, value), kRefused);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(RegReadValue(rig.Link, 0, 7), 9u);
}

}  // namespace
}  // namespace velmarin
