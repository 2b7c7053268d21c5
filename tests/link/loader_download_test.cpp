#include <gtest/gtest.h>

#include "images/image_catalogue.h"
#include "link/board_commands.h"
#include "link/loader_download.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

// Data bytes count up from fill, and the checksum is the two's complement of the byte sum:
// Record(1, 0) adds 1 + 0x11 = 0x12 and ends in EE. The length must fit two hex digits and the
// address four, or head would be cut short.
std::string Record(int length, unsigned address, int type = 0, int fill = 0x11, bool goodChecksum = true) {
  char head[10];
  std::snprintf(head, sizeof head, ":%02X%04X%02X", length, address, type);
  std::string line = head;
  int sum = length + (address >> 8) + (address & 0xFF) + type;
  for (int i = 0; i < length; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", (fill + i) & 0xFF);
    line += b;
    sum += fill + i;
  }
  char check[3];
  // 00 is a bad checksum as long as the real one is not zero: the record at 0x0202 sums to 0x87,
  // so 79 would be right.
  std::snprintf(check, sizeof check, "%02X", goodChecksum ? (-sum) & 0xFF : 0x00);
  return line + check + "\r\n";
}
const std::string kEnd = ":00000001FF\r\n";

struct LoaderDownload : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;

  void SetUp() override {
    board = &rig.AddBareController("bare");
    ASSERT_TRUE(rig.OpenSlot(0).IsOpen());
    rig.Bus.Transcript().Clear();
  }
  // (address, size) of every download request, in order.
  std::vector<std::pair<unsigned, std::size_t>> Downloads() {
    std::vector<std::pair<unsigned, std::size_t>> downloads;
    for (const auto& r : rig.Bus.Transcript().Records()) {
      // The address is stored low byte first in the input, while the data travels in Out, whose
      // size is the byte count.
      if (r.Code == sim::kDriverDownload) downloads.emplace_back(r.In[0] | (r.In[1] << 8), r.Out.size());
    }
    return downloads;
  }
  std::vector<std::vector<std::uint8_t>> VendorBlocks() {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (const auto& r : rig.Bus.Transcript().Records()) {
      if (r.Code == sim::kDriverVendorRequest) blocks.push_back(r.In);
    }
    return blocks;
  }
};

// The two requests differ in their last byte: 1 holds the CPU, 0 lets it run.
const std::vector<std::uint8_t> kHold{0xA0, 0, 0x00, 0xE6, 0, 0, 1, 0, 0, 1};
const std::vector<std::uint8_t> kRelease{0xA0, 0, 0x00, 0xE6, 0, 0, 1, 0, 0, 0};

TEST_F(LoaderDownload, CatalogueLoaderGoesInThirtyOneRunsBetweenHoldAndRelease) {
  EXPECT_EQ(DownloadLoader(rig.Link, 0, LoaderText(), LoaderLength()), 11663);
  const auto& records = rig.Bus.Transcript().Records();
  ASSERT_EQ(records.size(), 33u);
  EXPECT_EQ(records.front().In, kHold);
  EXPECT_EQ(records.back().In, kRelease);
  const auto downloads = Downloads();
  ASSERT_EQ(downloads.size(), 31u);
  EXPECT_EQ(downloads.front().first, 0x0000u);
  std::size_t bytes = 0;
  for (const auto& d : downloads) bytes += d.second;
  EXPECT_EQ(bytes, 3888u);
  // 0x0FA4 is 4004, so with 3888 bytes sent at least 116 addresses below this end are not loaded.
  EXPECT_EQ(downloads.back().first + downloads.back().second, 0x0FA4u);
  // The controller now runs the loader: it re-enumerates with the ids it had.
  EXPECT_FALSE(board->Present);
  EXPECT_EQ(board->Code, sim::TCodeKind::Loader);
}

TEST_F(LoaderDownload, BoardComesBackRunningTheLoader) {
  DownloadLoader(rig.Link, 0, LoaderText(), LoaderLength());
  rig.Link.Adapter(0)->CloseDevice();
  // The board stays away for 1000 ms: opening at 999 ms fails, one millisecond later it works.
  rig.Clock.Sleep(999);
  EXPECT_EQ(rig.Slot(0).OpenDevice(0, 3), 6);  // still away
  rig.Clock.Sleep(1);
  TUSBAdapter& adapter = rig.Slot(0);
  adapter.Protocol = 2;
  ASSERT_EQ(adapter.OpenDevice(0, 3), 0);
  EXPECT_EQ(adapter.DeviceKind, kKindBareController);
  EXPECT_EQ(adapter.FirmwareVersion, 0x000501u);
  EXPECT_EQ(adapter.Protocol, 2);  // the loader's version leaves the protocol alone
  board->Eeprom.Bytes()[0x1234] = 0x99;
  EXPECT_EQ(EepromReadByte(rig.Link, 0, 0x1234), 0x99);
}

TEST_F(LoaderDownload, OnlyTheEndRecord) {
  EXPECT_EQ(DownloadLoader(rig.Link, 0, kEnd, 13), 0);
  EXPECT_TRUE(Downloads().empty());
  EXPECT_EQ(VendorBlocks(), (std::vector<std::vector<std::uint8_t>>{kHold, kRelease}));
}

TEST_F(LoaderDownload, RunsBreakWhereAddressesDoNotContinue) {
  // A run goes on while a record starts where the previous one ended: 0x0100 + 4 meets 0x0104 and
  // gives 8 bytes. The last record goes back to 0x0000 where 0x0002 was due, so it opens a new
  // run.
  const std::string text = Record(4, 0x0100) + Record(4, 0x0104) + Record(2, 0x0050) + Record(3, 0x0052) +
                           Record(1, 0x0000) + Record(1, 0x0001) + Record(2, 0x0000) + kEnd;
  const auto length = static_cast<std::int32_t>(text.size());
  EXPECT_EQ(DownloadLoader(rig.Link, 0, text, length), length - 13);
  EXPECT_EQ(Downloads(), (std::vector<std::pair<unsigned, std::size_t>>{
                             {0x0100, 8}, {0x0050, 5}, {0x0000, 2}, {0x0000, 2}}));
  // Data restarts at 0x11 in each record, so offset 3 of the second one holds 0x14.
  EXPECT_EQ(board->Ram[0x0107], 0x14);
  EXPECT_EQ(board->Ram[0x0054], 0x13);
}

TEST_F(LoaderDownload, RecordsWithoutDataDoNotEndTheDownload) {
  // A record without data closes the first run; a lone one stands between the
  // second and third. Every run still reaches the controller.
  const std::string text = Record(16, 0x0100) + Record(0, 0x0110) + Record(8, 0x0200, 0, 0x40) +
                           Record(0, 0x0300) + Record(4, 0x0400, 0, 0x80) + kEnd;
  EXPECT_EQ(DownloadLoader(rig.Link, 0, text, static_cast<std::int32_t>(text.size())),
            static_cast<std::int32_t>(text.size()) - 13);
  EXPECT_EQ(Downloads(), (std::vector<std::pair<unsigned, std::size_t>>{{0x0100, 16}, {0x0200, 8}, {0x0400, 4}}));
  EXPECT_EQ(board->Ram[0x0207], 0x47);
  EXPECT_EQ(board->Ram[0x0403], 0x83);
  EXPECT_EQ(VendorBlocks().back(), kRelease);
}

TEST_F(LoaderDownload, OtherRecordTypesAndBadChecksumsGoDownLikeData) {
  // Type 04 and a wrong checksum are both taken as plain data, and since 0x0200 + 2 meets 0x0202
  // the records join in one run.
  const std::string text = Record(2, 0x0200, 0x04) + Record(2, 0x0202, 0x00, 0x40, false) + kEnd;
  DownloadLoader(rig.Link, 0, text, static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(Downloads(), (std::vector<std::pair<unsigned, std::size_t>>{{0x0200, 4}}));
  EXPECT_EQ(board->Ram[0x0203], 0x41);
}

TEST_F(LoaderDownload, RefusedDownloadReleasesTheCpuAndStops) {
  // The hold request takes the first number, so + 3 is the third download.
  board->Faults.Refusals.push_back({sim::kDriverDownload, kErrorGenFailure, board->RequestsReceived + 3, 1});
  EXPECT_EQ(DownloadLoader(rig.Link, 0, LoaderText(), LoaderLength()), kNotOpenMarker);
  EXPECT_EQ(Downloads().size(), 3u);  // two sent, the third refused, no more
  EXPECT_EQ(VendorBlocks().back(), kRelease);
  EXPECT_TRUE(IsBoardOpen(rig.Link, 0)) << "a download bypasses the adapter's error rule";
}

TEST_F(LoaderDownload, BoardNotOpen) {
  EXPECT_EQ(DownloadLoader(rig.Link, 1, LoaderText(), LoaderLength()), kNotOpenMarker);
  EXPECT_EQ(rig.Bus.Transcript().Size(), 0u);
}

// A field cut off by the end of the text gives the digits that are there, while a non-hex
// character voids the whole field: ":1" gives 1 but ":1G" gives 0. A result of 0 therefore does
// not prove a zero in the text.
TEST(HexField, ReadsHexOrGivesZero) {
  struct Case {
    const char* text;
    std::size_t position, width;
    std::uint32_t value;
  } const cases[] = {{":10AbCd", 1, 2, 0x10}, {":10AbCd", 3, 4, 0xABCD}, {":1G", 1, 2, 0}, {":1", 1, 2, 1},
                     {"", 0, 2, 0},           {":10", 7, 2, 0},          {"FFFFFFFF", 0, 8, 0xFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(HexField(c.text, c.position, c.width), c.value) << c.text;
}

TEST(DecodeRun, StaysInsideTruncatedText) {
  const std::string text = Record(16, 0x0000) + Record(16, 0x0010);
  // Removes the line end, the checksum and the last 8 data bytes of the second record, whose
  // length field still says 16.
  const std::string cut = text.substr(0, text.size() - 20);
  const std::uint32_t total = RunLength(cut, 0);
  std::vector<std::uint8_t> buffer(total);
  EXPECT_EQ(DecodeRun(cut, 0, buffer.data(), total), 2);
  EXPECT_EQ(buffer[0], 0x11);
}

}  // namespace
}  // namespace velmarin
