#include <gtest/gtest.h>

#include "link/digital_io.h"
#include "link/register_access.h"
#include "link/status_codes.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TSimRig;

struct DigitalIo : ::testing::Test {
  TSimRig rig;
  sim::TVirtualBoard* board = nullptr;

  void Open(std::uint32_t kind, std::uint32_t register17) {
    board = &rig.AddBoard("a");
    board->Registers[17] = register17;
    rig.OpenSlot(0);
    rig.Link.Adapter(0)->SetIdent("2005-Q4C-1034-9-0493");
    rig.Link.Boards[0].KindCode = kind;
    rig.Bus.Transcript().Clear();
  }
  // The register-17 writes on the wire.
  std::vector<std::vector<std::uint8_t>> Register17Writes() {
    std::vector<std::vector<std::uint8_t>> writes;
    for (const auto& block : rig.Bus.Transcript().CommandBlocks()) {
      if (block[0] == 0x25 && block[1] == 17) writes.push_back(block);
    }
    return writes;
  }
};

// The value written back is the low 16 bits of the value read, with the layout's fixed bits set:
// 0x3C for kinds 1, 12, 13 and 17, 0x3E for 3, 8 and 16, 0x30 for 2, 6 and 9, and none for 10 and
// 14. For kind 2, 0x12345 is cut to 0x2345 and becomes 0x2375.
TEST_F(DigitalIo, WriteBackPerLayout) {
  struct Case {
    std::uint32_t kind;
    std::uint32_t read;
    std::uint32_t written;
  } const cases[] = {
      {1, 0x1234, 0x123C},   {12, 0, 0x3C},        {13, 0xFFFF0000, 0x3C}, {17, 0x40, 0x7C},
      {3, 0x1, 0x3F},        {8, 0, 0x3E},         {16, 0x100, 0x13E},     {2, 0x12345, 0x2375},
      {6, 0xF, 0x3F},        {9, 0, 0x30},         {10, 0x0105, 0x0105},   {14, 0xABCD, 0xABCD},
  };
  for (const Case& c : cases) {
    TSimRig local;
    sim::TVirtualBoard& b = local.AddBoard("a");
    b.Registers[17] = c.read;
    local.OpenSlot(0);
    local.Link.Adapter(0)->SetIdent("x");
    local.Link.Boards[0].KindCode = c.kind;
    ASSERT_EQ(InitCard(local.Link, 0), kOk);
    EXPECT_EQ(b.Registers[17], c.written) << "kind " << c.kind;
  }
}

TEST_F(DigitalIo, KindTenTakesEveryOtherBitAsPortDirection) {
  Open(10, 0x0105);
  ASSERT_EQ(InitCard(rig.Link, 0), kOk);
  const TDigitalIOHandler& handler = *rig.Link.Boards[0].DigitalIO;
  // Port i takes bit 2 * i: 0x0105 has bits 0, 2 and 8 set, which are ports 0, 1 and 4.
  const std::uint8_t expected[6] = {1, 1, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(handler.Ports[i].Direction, expected[i]) << i;
    EXPECT_EQ(handler.Ports[i].Width, 8);
    EXPECT_EQ(handler.Ports[i].WordIndex, i / 2);
    EXPECT_EQ(handler.Ports[i].BitOffset, 8 * (i % 2));
  }
  EXPECT_EQ(handler.LinesPerPort, 8);
  EXPECT_TRUE(handler.DirectionsConfigurable);
  EXPECT_EQ(handler.LineMap[47].Port, &handler.Ports[5]);
  // Protocol-2 framing of the write-back: 0x0105 as two halves.
  EXPECT_EQ(Register17Writes(), (std::vector<std::vector<std::uint8_t>>{{0x25, 17, 1, 0x01, 0x05, 0x00, 0x00}}));
}

TEST_F(DigitalIo, FixedEightLinePorts) {
  Open(1, 0);
  InitCard(rig.Link, 0);
  const TDigitalIOHandler& handler = *rig.Link.Boards[0].DigitalIO;
  EXPECT_FALSE(handler.DirectionsConfigurable);
  EXPECT_EQ(handler.Ports[0].Direction, 0);
  EXPECT_EQ(handler.Ports[1].Direction, 1);
  EXPECT_EQ(handler.Ports[1].PortClass, 2);
  EXPECT_EQ(handler.Ports[1].DirectionLocked, 1);
  EXPECT_EQ(handler.LineMap[0].Port, &handler.Ports[0]);
  EXPECT_EQ(handler.LineMap[15].Port, &handler.Ports[1]);
  for (int line = 16; line < kLineCount; ++line) EXPECT_EQ(handler.LineMap[line].Port, nullptr) << line;
  EXPECT_EQ(handler.Ports[2].Direction, 0xFF);
  for (const TLineEntry& line : handler.LineMap) {
    ASSERT_NE(line.Buffer, nullptr);
    EXPECT_NE(line.Buffer->Memory, nullptr);
    EXPECT_EQ(line.Buffer->Capacity, 600000);
  }
}

TEST_F(DigitalIo, KindWithoutLayoutReadsButNeverWrites) {
  for (std::uint32_t kind : {0u, 4u, 5u, 11u, 15u}) {
    TSimRig local;
    local.AddBoard("a");
    local.OpenSlot(0);
    local.Link.Adapter(0)->SetIdent("x");
    local.Link.Boards[0].KindCode = kind;
    local.Bus.Transcript().Clear();
    EXPECT_EQ(InitCard(local.Link, 0), kOk);
    // InitCard returns kOk although Configure refuses these kinds, so the refusal shows up only
    // when Configure is called directly.
    EXPECT_EQ(local.Link.Boards[0].DigitalIO->Configure(), kRefused);
    for (const auto& block : local.Bus.Transcript().CommandBlocks()) EXPECT_NE(block[0], 0x25) << kind;
  }
}

TEST_F(DigitalIo, FailedDirectionReadCountsAsZero) {
  Open(2, 0xF);
  board->Faults.Refusals.push_back({0x22204E, 170, 0, -1});  // every reply read refused
  InitCard(rig.Link, 0);
  // The failed read counts as 0 and 0x30 is written; a good read of 0xF would have given 0x3F.
  EXPECT_EQ(board->Registers[17], 0x30u);
}

TEST_F(DigitalIo, SecondInitialisationReusesHandlerAndBuffers) {
  Open(2, 0x5);
  InitCard(rig.Link, 0);
  TDigitalIOHandler* handler = rig.Link.Boards[0].DigitalIO.get();
  void* memory = handler->LineMap[3].Buffer->Memory;
  // Moved off zero to show that the second pass rewinds the buffer while keeping its memory.
  handler->LineMap[3].Buffer->WritePos = 100;
  InitCard(rig.Link, 0);
  EXPECT_EQ(rig.Link.Boards[0].DigitalIO.get(), handler);
  EXPECT_EQ(handler->LineMap[3].Buffer->Memory, memory);
  EXPECT_EQ(handler->LineMap[3].Buffer->WritePos, 0);
}

TEST_F(DigitalIo, NoIdentNoHandlerAndClosedBoardNothing) {
  Open(2, 0);
  rig.Link.Adapter(0)->SetIdent("");
  EXPECT_EQ(InitCard(rig.Link, 0), kOk);
  // A missing handler is not reported as an error, so callers have to test the pointer and not the
  // result.
  EXPECT_EQ(rig.Link.Boards[0].DigitalIO, nullptr);
  EXPECT_EQ(rig.Bus.Transcript().Count(0x222258), 1u);  // the driver query still went out
  EXPECT_EQ(InitCard(rig.Link, 1), kNotOpen);
}

class FailingPages final : public TPageAllocator {
 public:
  void* Allocate(std::size_t) override { return nullptr; }
  void Release(void*, std::size_t) override {}
};

TEST(FifoBuffer, FailedAllocationKeepsTheRequestedCapacityAndResizeClears) {
  FailingPages failing;
  TWordFifoBuffer buffer(failing, 1000);
  EXPECT_EQ(buffer.Memory, nullptr);
  // Capacity is in bytes, 1000 words being 2000. The constructor keeps it even without memory,
  // whereas a failed Resize sets it to 0, so a nonzero Capacity does not prove that Memory is set.
  EXPECT_EQ(buffer.Capacity, 2000);
  buffer.WritePos = 5;
  EXPECT_EQ(buffer.Resize(4000), 0);
  EXPECT_EQ(buffer.Capacity, 0);
  EXPECT_EQ(buffer.WritePos, 0);

  TMappedPageAllocator pages;
  TByteFifoBuffer real(pages, 4096);
  void* first = real.Memory;
  ASSERT_NE(first, nullptr);
  // Asking for the current size keeps the same block, so pointers into it stay valid.
  real.Resize(4096);
  EXPECT_EQ(real.Memory, first);
  real.Resize(8192);
  EXPECT_NE(real.Memory, nullptr);
  EXPECT_EQ(real.Capacity, 8192);
}

}  // namespace
}  // namespace velmarin
