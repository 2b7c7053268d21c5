// The libusb backend through real libusb against virtual boards on an emulated
// USB bus (umockdev): listing, exclusive opens, the requests on the wire, the
// error rule's view of USB failures, the loader download with the board's
// re-enumeration, and identification.
#include <gtest/gtest.h>

#include "board/epcs_access.h"
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>

#include "board/board_registry.h"
#include "board/settings_block.h"
#include "images/image_catalogue.h"
#include "link/adapter.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/loader_download.h"
#include "link/request_channel.h"
#include "link/status_codes.h"
#include "platform/devices/libusb_device_backend.h"
#include "platform/platform.h"
#include "platform/devices/win_errors.h"
#include "run/board_scan.h"
#include "run/update_engine.h"
#include "run/window_view.h"
#include "sim/sets/board_profile.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/scripted_window.h"
#include "usb_emulator/emulated_usb_bus.h"

namespace velmarin {
namespace {

const std::string kClass = "#{36fc9e60-c465-11cf-8056-444553540000}";

// An emulated bus with a board set, the libusb backend started after it (as
// libusb must be), and a board link on top.
struct TUsbRig {
  usb::TEmulatedUsbBus Usb;
  TRealClock Clock;
  TCapturingDebugSink Debug;
  TMappedPageAllocator Pages;
  std::unique_ptr<TLibusbDeviceBackend> Backend;
  std::unique_ptr<TPlatform> Platform;
  std::unique_ptr<TBoardLink> Link;

  // prepare: what the boards and the bus are like before they are plugged in.
  explicit TUsbRig(const char* setName, const std::function<void(usb::TEmulatedUsbBus&)>& prepare = {}) {
    sim::PlugBoardSet(Usb.Bus(), *sim::FindBoardSet(setName));
    if (prepare) prepare(Usb);
    Usb.Start();
    Backend = std::make_unique<TLibusbDeviceBackend>(Debug);
    Platform = std::make_unique<TPlatform>(TPlatform{*Backend, Clock, Debug, Pages});
    Link = std::make_unique<TBoardLink>(*Platform);
  }
  ~TUsbRig() {
    Link.reset();
    Backend.reset();
    Usb.Stop();
  }

  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    EXPECT_TRUE(Backend->ListInterfacePaths(kUsbDeviceInterfaceClass, paths));
    return paths;
  }
  TUSBAdapter& OpenSlot(int board) {
    auto& slot = Link->Adapters[static_cast<std::size_t>(board)];
    if (!slot) slot = std::make_unique<TUSBAdapter>(*Platform);
    slot->OpenDevice(board, kKindUsbBoard1802);
    return *slot;
  }
  std::vector<usb::TUsbTransfer> TakeTransfers() {
    auto lock = Usb.Lock();
    std::vector<usb::TUsbTransfer> transfers = std::move(Usb.Transfers);
    Usb.Transfers.clear();
    return transfers;
  }
  sim::TVirtualBoard& Board(std::size_t n) { return *Usb.Bus().Boards()[n]; }
  // Waits (bounded) until board n has left the bus and is back on it, and the
  // path is listed again.
  bool WaitForReturn(std::size_t n, std::uint64_t attachmentBefore, const std::string& path) {
    for (int i = 0; i < 500; ++i) {
      bool back = false;
      {
        auto lock = Usb.Lock();
        back = Board(n).Present && Board(n).Attachment != attachmentBefore;
      }
      if (back) {
        for (const std::string& listed : Paths()) {
          if (listed == path) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

std::vector<std::uint8_t> SetupPacket(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::uint16_t length) {
  return {type,
          request,
          static_cast<std::uint8_t>(value & 0xFF),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(index & 0xFF),
          static_cast<std::uint8_t>(index >> 8),
          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8)};
}

TEST(LibusbBackend, ListsBoardsAndBareControllersByBusAndPort) {
  TUsbRig rig("mixed");  // PCM, controller without firmware, Count8, DA
  EXPECT_EQ(rig.Backend->StartProblem(), "");
  EXPECT_EQ(rig.Paths(), (std::vector<std::string>{
                             "\\\\?\\usb#vid_6e2d&pid_1802#1-1" + kClass,
                             "\\\\?\\usb#vid_04b4&pid_8613#1-2" + kClass,
                             "\\\\?\\usb#vid_6e2d&pid_1802#1-3" + kClass,
                             "\\\\?\\usb#vid_6e2d&pid_1802#1-4" + kClass,
                         }));
  std::vector<std::string> paths;
  EXPECT_TRUE(rig.Backend->ListInterfacePaths(TGuid{1, 2, 3, {}}, paths));
  EXPECT_TRUE(paths.empty());

  // The discovery above the backend counts the controller without firmware
  // among the boards, in that order.
  struct Expected {
    std::int32_t kind;
    const char* location;
  } const expected[] = {{kKindUsbBoard1802, "vid_6e2d&pid_1802#1-1"},
                        {kKindBareController, "vid_04b4&pid_8613#1-2"},
                        {kKindUsbBoard1802, "vid_6e2d&pid_1802#1-3"},
                        {kKindUsbBoard1802, "vid_6e2d&pid_1802#1-4"}};
  for (int n = 0; n < 4; ++n) {
    TUSBAdapter& adapter = rig.OpenSlot(n);
    EXPECT_TRUE(adapter.IsOpen()) << n << ": the pipes a controller without firmware lacks keep it open";
    EXPECT_EQ(adapter.DeviceKind, expected[n].kind) << n;
    EXPECT_EQ(adapter.DevicePathText(), std::string("\\\\?\\usb#") + expected[n].location + kClass);
    adapter.CloseDevice();
  }
}

TEST(LibusbBackend, ABusWithNothingOnItIsSaid) {
  TUsbRig rig("none");
  EXPECT_EQ(rig.Backend->StartProblem(), "No USB bus is visible on this computer: no board can be found");
  EXPECT_TRUE(rig.Paths().empty());
  std::uint32_t error = 0;
  EXPECT_EQ(rig.Backend->Open("\\\\?\\usb#vid_6e2d&pid_1802#1-1" + kClass, error), kNoDevice);
  EXPECT_EQ(error, kErrorFileNotFound);
}

TEST(LibusbBackend, OpensAreExclusiveAndFallbackNamesDoNotExist) {
  TUsbRig rig("two");
  const std::vector<std::string> paths = rig.Paths();
  ASSERT_EQ(paths.size(), 2u);
  std::uint32_t error = 0;
  const DeviceHandle first = rig.Backend->Open(paths[0], error);
  ASSERT_NE(first, kNoDevice);
  EXPECT_EQ(rig.Backend->Open(paths[0], error), kNoDevice);
  EXPECT_EQ(error, kErrorSharingViolation);

  // Another program's claim on the board (a second open file of the device).
  TLibusbDeviceBackend other(rig.Debug);
  EXPECT_EQ(other.Open(paths[0], error), kNoDevice) << "a second libusb context must not claim an opened board";
  EXPECT_EQ(error, kErrorSharingViolation);
  const DeviceHandle second = rig.Backend->Open(paths[1], error);
  ASSERT_NE(second, kNoDevice);
  EXPECT_EQ(other.Open(paths[1], error), kNoDevice);
  EXPECT_EQ(error, kErrorSharingViolation);
  rig.Backend->Close(second);
  const DeviceHandle taken = other.Open(paths[1], error);
  EXPECT_NE(taken, kNoDevice) << "closing releases the claim";
  other.Close(taken);

  for (const char* name : {"\\\\.\\PONTIX-0", "\\\\.\\KT4USB-0", "\\\\?\\usb#vid_6e2d&pid_1802#9-9#{x}"}) {
    EXPECT_EQ(rig.Backend->Open(name, error), kNoDevice) << name;
    EXPECT_EQ(error, kErrorFileNotFound) << name;
  }
  rig.Backend->Close(first);
}

// A board another program has claimed keeps its index in the scan, listed as
// held at its place, and every other board stays under the index of its
// position: a run on an index writes the board the scan showed there, and
// no other, also once the other program has let go.
TEST(LibusbBackend, ABoardClaimedElsewhereKeepsItsIndexAndARunWritesTheBoardItsIndexShowed) {
  TUsbRig rig("rack");
  const std::vector<std::string> paths = rig.Paths();
  ASSERT_EQ(paths.size(), 4u);
  TLibusbDeviceBackend other(rig.Debug);
  std::uint32_t error = 0;
  const DeviceHandle claim = other.Open(paths[0], error);
  ASSERT_NE(claim, kNoDevice);
  std::vector<std::string> lines;
  const std::array<TScanResult, 4> found = ScanBoards(*rig.Link, [&lines](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Board 0 at 1-1 is held by another program (32)", "Found board 1...",
                                             "Found board 2...", "Found board 3..."}));
  EXPECT_EQ(found[1].Ident, "2008-Q4S-1034-3-0388");
  EXPECT_EQ(found[1].Place, "1-2");
  other.Close(claim);

  std::vector<std::array<std::uint8_t, sim::TVirtualEeprom::kSize>> before;
  {
    auto lock = rig.Usb.Lock();
    for (std::size_t n = 0; n < 4; ++n) before.push_back(rig.Board(n).Eeprom.Bytes());
  }
  test::TScriptedWindow window;
  window.Steps = {false, false, true, false};  // the calibration values
  TUpdateEngine engine(*rig.Link, window);
  TWindowView view(window);
  engine.Subscribe(view);
  engine.Findings().Take(found);
  engine.Run({1, false, window.Selection()});
  std::string log;
  for (const std::string& line : window.Lines) log += line + "\n";
  EXPECT_FALSE(engine.UpdateFailed()) << log;
  auto lock = rig.Usb.Lock();
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(rig.Board(n).Eeprom.Bytes() == before[n], n != 1) << "board at 1-" << n + 1 << "\n" << log;
  }
}

TEST(LibusbBackend, EachRequestOnTheWire) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  EXPECT_EQ(adapter.ReportedDriverVersion, 0x010000u) << "the backend answers the version request itself";
  EXPECT_EQ(adapter.Protocol, 2);
  std::vector<usb::TUsbTransfer> opened = rig.TakeTransfers();
  // DetectProtocol: the query and the version command on pipe 0, answers on pipe 1.
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0].Endpoint, sim::kCommandEndpoint);
  EXPECT_EQ(opened[0].Data, std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(opened[1].Endpoint, sim::kReplyEndpoint);
  EXPECT_EQ(opened[2].Data, std::vector<std::uint8_t>{0x10});
  EXPECT_EQ(opened[3].Data, (std::vector<std::uint8_t>{0, 8, 52}));

  // An EEPROM read: the block on pipe 0, one byte back on pipe 1.
  std::uint8_t block[3] = {0x56, 0x10, 0xA1};
  ASSERT_EQ(Transact(adapter, block, 3, 1), kOk);
  std::vector<usb::TUsbTransfer> read = rig.TakeTransfers();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_FALSE(read[0].Control);
  EXPECT_EQ(read[0].Data, (std::vector<std::uint8_t>{0x56, 0x10, 0xA1}));
  EXPECT_EQ(read[1].Data, std::vector<std::uint8_t>{block[0]});
  {
    auto lock = rig.Usb.Lock();
    EXPECT_EQ(block[0], rig.Board(0).Eeprom.Bytes()[0x10A1]);
  }

  // The vendor request block: the one data byte travels as the data stage.
  EXPECT_EQ(VendorRequest(rig.Backend.operator*(), adapter.Handle, 0xA0, 0x5A, 0, 0, 1, 0x1234, nullptr, 0), 1);
  // The download: the firmware-load request in 64-byte chunks from the address on.
  std::vector<std::uint8_t> code(150);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
  const std::uint16_t address = 0x0100;
  std::uint32_t returned = 0;
  EXPECT_TRUE(rig.Backend->IoControl(adapter.Handle, kIoctlDownload, &address, 2, code.data(),
                                     static_cast<std::uint32_t>(code.size()), returned));
  std::vector<usb::TUsbTransfer> vendor = rig.TakeTransfers();
  ASSERT_EQ(vendor.size(), 4u);
  EXPECT_TRUE(vendor[0].Control);
  EXPECT_EQ(vendor[0].Setup, SetupPacket(0x40, 0xA0, 0x1234, 0, 1));
  EXPECT_EQ(vendor[0].Data, std::vector<std::uint8_t>{0x5A});
  const std::uint16_t chunkStarts[] = {0x0100, 0x0140, 0x0180};
  const std::uint16_t chunkLengths[] = {64, 64, 22};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vendor[1 + i].Setup, SetupPacket(0x40, 0xA0, chunkStarts[i], 0, chunkLengths[i]));
    EXPECT_EQ(vendor[1 + i].Data, std::vector<std::uint8_t>(code.begin() + 64 * i, code.begin() + 64 * i +
                                                                                        chunkLengths[i]));
  }
  {
    auto lock = rig.Usb.Lock();
    EXPECT_EQ(rig.Board(0).Ram[0x1234], 0x5A);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), rig.Board(0).Ram.begin() + 0x100));
  }

  // Requests the backend answers itself reach no wire.
  std::uint8_t word[4] = {9, 9, 9, 9};
  const std::uint32_t selector = 1;
  EXPECT_TRUE(rig.Backend->IoControl(adapter.Handle, kIoctlDriverQuery, &selector, 4, word, 4, returned));
  EXPECT_TRUE(rig.Backend->IoControl(adapter.Handle, kIoctlDriverConfig, nullptr, 0, word, 4, returned));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(word, word + 4), std::vector<std::uint8_t>(4, 0));
  EXPECT_TRUE(rig.TakeTransfers().empty());
  EXPECT_FALSE(rig.Backend->IoControl(adapter.Handle, 0x222000, nullptr, 0, nullptr, 0, returned));
  EXPECT_EQ(rig.Backend->LastError(), kErrorInvalidFunction);
}

TEST(LibusbBackend, AStallIsRefusedWithTheAdapterKeptOpen) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  rig.TakeTransfers();
  // The controller stalls vendor requests other than the firmware load.
  std::uint8_t block[10] = {0x42, 0, 0, 0, 0, 0, 1, 0, 0, 7};
  std::uint32_t returned = 0;
  EXPECT_FALSE(IoControl(adapter, kIoctlVendorRequest, block, 10, nullptr, 0, returned));
  EXPECT_EQ(rig.Backend->LastError(), kErrorInvalidParameter);
  EXPECT_TRUE(adapter.IsOpen());
  std::vector<usb::TUsbTransfer> transfers = rig.TakeTransfers();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].Answer, sim::TUsbAnswer::Stall);
  // The next command goes through.
  std::uint8_t version[3] = {0x10};
  EXPECT_EQ(Transact(adapter, version, 1, 3), kOk);
  EXPECT_EQ(version[1], 8);
}

TEST(LibusbBackend, UnplugInTheMiddleOfATransferDropsTheAdapter) {
  TUsbRig rig("standard-cii");
  rig.OpenSlot(0);
  ASSERT_TRUE(IsBoardOpen(*rig.Link, 0));
  // A reply read with no reply waiting: the board NAKs while it is pulled out.
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto lock = rig.Usb.Lock();
    rig.Board(0).PowerOff();
  });
  std::uint8_t reply[1] = {0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PipeRead(*rig.Link, 0, kReplyPipe, reply, 1), kRefused);
  unplug.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "ended by the unplug";
  EXPECT_EQ(rig.Backend->LastError(), kErrorDeviceNotConnected);
  EXPECT_FALSE(IsBoardOpen(*rig.Link, 0));
  EXPECT_EQ(PipeWrite(*rig.Link, 0, kCommandPipe, reply, 1), kNotOpen);
}

TEST(LibusbBackend, ABoardThatStopsAnsweringFailsWithinTheBound) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  // A command the firmware does not answer: the reply read runs into its bound.
  std::uint8_t block[1] = {0x33};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Transact(adapter, block, 1, 1), kRefused);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPipeTimeoutMs));
  EXPECT_EQ(rig.Backend->LastError(), kErrorSemaphoreTimeout);
  EXPECT_FALSE(adapter.IsOpen()) << "a board that stops answering is dropped, so the run ends";
}

TEST(LibusbBackend, LoaderDownloadReenumeratesUnderTheSamePath) {
  TUsbRig rig("bare");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_EQ(adapter.DeviceKind, kKindBareController);
  const std::string path = adapter.DevicePathText();
  EXPECT_EQ(path, "\\\\?\\usb#vid_04b4&pid_8613#1-1" + kClass);
  rig.TakeTransfers();
  std::uint64_t attachment = 0;
  {
    auto lock = rig.Usb.Lock();
    attachment = rig.Board(0).Attachment;
  }

  EXPECT_EQ(DownloadLoader(*rig.Link, 0, LoaderText(), LoaderLength()), LoaderLength() - 13);
  std::vector<usb::TUsbTransfer> transfers = rig.TakeTransfers();
  ASSERT_GE(transfers.size(), 3u);
  EXPECT_EQ(transfers.front().Setup, SetupPacket(0x40, 0xA0, 0xE600, 0, 1));
  EXPECT_EQ(transfers.front().Data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(transfers.back().Setup, SetupPacket(0x40, 0xA0, 0xE600, 0, 1));
  EXPECT_EQ(transfers.back().Data, std::vector<std::uint8_t>{0});
  std::size_t bytes = 0;
  for (std::size_t i = 1; i + 1 < transfers.size(); ++i) {
    EXPECT_LE(transfers[i].Data.size(), kDownloadChunkBytes);
    bytes += transfers[i].Data.size();
  }
  EXPECT_EQ(bytes, 3888u);

  // The loader starts: the controller leaves the bus and comes back at its port.
  adapter.CloseDevice();
  ASSERT_TRUE(rig.WaitForReturn(0, attachment, path)) << "the board came back under its path";
  TUSBAdapter& again = rig.OpenSlot(0);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.DevicePathText(), path);
  std::uint8_t version[3] = {0x10};
  EXPECT_EQ(Transact(again, version, 1, 3), kOk) << "the loader answers the board command set";
  auto lock = rig.Usb.Lock();
  EXPECT_EQ(rig.Board(0).Code, sim::TCodeKind::Loader);
}

// A board on a high-speed port (512-byte bulk packets) and one on a
// full-speed port (64-byte packets) are identified alike.
TEST(LibusbBackend, IdentifiesABoardAtEitherSpeed) {
  for (const bool fullSpeed : {false, true}) {
    TUsbRig rig("pcm-ciii", [&](usb::TEmulatedUsbBus& usb) { usb.Bus().Boards()[0]->UsbFullSpeed = fullSpeed; });
    ASSERT_EQ(OpenBoard(*rig.Link, 0), 1) << fullSpeed;
    std::string ident;
    EXPECT_EQ(ReadModuleIdent(*rig.Link, 0, ident), kOk) << fullSpeed;
    EXPECT_EQ(ident, sim::FindProfile("pcm-ciii")->ModuleIdent) << fullSpeed;
    EXPECT_TRUE(rig.Link->Adapter(0)->Identified);
    std::uint8_t version[3] = {0x10};
    EXPECT_EQ(Transact(*rig.Link->Adapter(0), version, 1, 3), kOk) << fullSpeed;
    EXPECT_EQ(version[1], 8) << fullSpeed;
    CloseBoard(*rig.Link, 0);
  }
}

// A reply an earlier session left in the reply pipe (a program killed between
// a command and its reply) is read away when the board is claimed: the first
// command of this session gets its own reply, not that one.
TEST(LibusbBackend, AReplyLeftByAnEarlierSessionIsDroppedBeforeTheFirstCommand) {
  TUsbRig rig("standard-cii");
  {
    auto lock = rig.Usb.Lock();
    rig.Board(0).Replies().push_back({0x5A, 0x5A, 0x5A});
  }
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  EXPECT_EQ(adapter.Protocol, 2) << "the version came from the version command";
  std::uint8_t version[3] = {0x10};
  ASSERT_EQ(Transact(adapter, version, 1, 3), kOk);
  EXPECT_EQ(std::vector<std::uint8_t>(version, version + 3), (std::vector<std::uint8_t>{0, 8, 52}));
  const auto& lines = rig.Debug.Lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find("earlier session's reply dropped") != std::string::npos; }),
            lines.end());
}

// A stalled bulk endpoint stays halted until the host clears it, as on an
// FX2: the refused block keeps the adapter, and the next command goes through.
TEST(LibusbBackend, AStalledCommandPipeIsClearedForTheNextCommand) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  {
    auto lock = rig.Usb.Lock();
    rig.Board(0).Faults.UsbStallsOnCommandPipe = 1;
  }
  std::uint8_t version[3] = {0x10};
  EXPECT_EQ(Transact(adapter, version, 1, 3), kRefused);
  EXPECT_EQ(rig.Backend->LastError(), kErrorInvalidParameter);
  EXPECT_TRUE(adapter.IsOpen());
  version[0] = 0x10;
  EXPECT_EQ(Transact(adapter, version, 1, 3), kOk);
  EXPECT_EQ(version[1], 8);
}

// A page of the configuration device goes out as runs of queued transfers:
// the board sees every block, in order, as separate transfers, and the page
// is programmed.
TEST(LibusbBackend, AQueuedRunReachesTheBoardBlockForBlock) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  ASSERT_TRUE(EpcsEnter(*rig.Link, 0));
  rig.TakeTransfers();
  std::vector<std::uint8_t> before;
  {
    auto lock = rig.Usb.Lock();
    before = rig.Board(0).Epcs.Memory(rig.Usb.Bus().Time().NowNs());
  }
  std::uint8_t data[256];
  for (int i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>(255 - i);
  ASSERT_EQ(EpcsProgramPage(*rig.Link, 0, 0x0012, data), TEpcsResult::Done);
  const std::vector<usb::TUsbTransfer> transfers = rig.TakeTransfers();
  ASSERT_GE(transfers.size(), 265u);
  for (int i = 0; i < 256; ++i) {
    const usb::TUsbTransfer& block = transfers[static_cast<std::size_t>(8 + i)];
    EXPECT_EQ(block.Endpoint, sim::kCommandEndpoint);
    EXPECT_EQ(block.Data, (std::vector<std::uint8_t>{0x7B, static_cast<std::uint8_t>(255 - i)})) << i;
  }
  EXPECT_EQ(transfers[264].Data, (std::vector<std::uint8_t>{0x7D, 0x48}));
  auto lock = rig.Usb.Lock();
  const auto& memory = rig.Board(0).Epcs.Memory(rig.Usb.Bus().Time().NowNs());
  // Programming clears bits only: what was there, and the page's bytes.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(memory[0x1200u + i], before[0x1200u + i] & data[i]) << i;
}

// A block that stalls ends its run: it is the run's error (the adapter stays
// open, as after any stall), none of the blocks queued behind it reaches the
// board, and the pipe takes the next command.
TEST(LibusbBackend, AStalledBlockEndsItsRun) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  rig.TakeTransfers();
  std::uint8_t bytes[40];
  std::vector<TPipeBlock> blocks;
  for (int i = 0; i < 20; ++i) {
    bytes[2 * i] = 0x7B;
    bytes[2 * i + 1] = static_cast<std::uint8_t>(i);
    blocks.push_back(TPipeBlock{bytes + 2 * i, 2});
  }
  // A first run goes through whole; the second stalls at its first block.
  std::size_t done = 0;
  std::vector<TPipeBlock> first(blocks.begin(), blocks.begin() + 10);
  ASSERT_TRUE(rig.Backend->PipeWriteRun(adapter.Handle, kCommandPipe, kReplyPipe, first.data(), first.size(), done));
  EXPECT_EQ(done, 10u);
  {
    auto lock = rig.Usb.Lock();
    rig.Board(0).Faults.UsbStallsOnCommandPipe = 1;
  }
  std::vector<TPipeBlock> second(blocks.begin() + 10, blocks.end());
  EXPECT_EQ(AdapterPipeWriteRun(adapter, kCommandPipe, second.data(), second.size()), kRefused);
  EXPECT_EQ(rig.Backend->LastError(), kErrorInvalidParameter);
  EXPECT_TRUE(adapter.IsOpen());
  std::vector<usb::TUsbTransfer> transfers = rig.TakeTransfers();
  std::size_t taken = 0;
  for (const usb::TUsbTransfer& transfer : transfers) {
    if (transfer.Answer == sim::TUsbAnswer::Done && transfer.Endpoint == sim::kCommandEndpoint) ++taken;
  }
  EXPECT_EQ(taken, 10u) << "only the first run's blocks were taken";
  std::uint8_t version[3] = {0x10};
  EXPECT_EQ(Transact(adapter, version, 1, 3), kOk);
  EXPECT_EQ(version[1], 8);
}

// A board whose configuration device holds a pattern, taken over by the host.
void FillConfigurationDevice(TUsbRig& rig) {
  auto lock = rig.Usb.Lock();
  std::vector<std::uint8_t>& memory = rig.Board(0).Epcs.RawMemory();
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
}

// The read-back goes as queued read commands with a read queued for each
// reply: every byte arrives in order, over more than one run, and the board
// never holds more replies than its reply endpoint has buffers (the firmware
// takes no command while they are full, so the command pipe NAKs).
TEST(LibusbBackend, QueuedReadsComeBackInOrderWithinTheReplyBuffers) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  FillConfigurationDevice(rig);
  ASSERT_TRUE(EpcsEnter(*rig.Link, 0));
  rig.TakeTransfers();
  constexpr std::size_t kBytes = kEpcsReadRunBytes + 200;
  std::vector<std::uint8_t> read(kBytes, 0);
  const TEpcsRead result = EpcsReadBytes(*rig.Link, 0, 0x000300, read.data(), kBytes);
  EXPECT_EQ(result.End, TEpcsReadEnd::Complete);
  ASSERT_EQ(result.Bytes, kBytes);
  std::size_t buffers = 0;
  {
    auto lock = rig.Usb.Lock();
    const std::vector<std::uint8_t>& memory = rig.Board(0).Epcs.RawMemory();
    for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(read[i], memory[0x300 + i]) << i;
    buffers = static_cast<std::size_t>(rig.Board(0).ReplyPacketBuffers);
  }
  std::size_t commands = 0, replies = 0, most = 0;
  for (const usb::TUsbTransfer& transfer : rig.TakeTransfers()) {
    if (transfer.Answer != sim::TUsbAnswer::Done) continue;
    if (transfer.Endpoint == sim::kCommandEndpoint && transfer.Data == std::vector<std::uint8_t>{0x7C}) ++commands;
    if (transfer.Endpoint == sim::kReplyEndpoint) ++replies;
    most = std::max(most, commands - std::min(commands, replies));
  }
  EXPECT_EQ(commands, kBytes);
  EXPECT_EQ(replies, kBytes);
  EXPECT_LE(most, buffers) << "the board held more replies than it has buffers";
  EXPECT_TRUE(adapter.IsOpen());
}

// A reply stalled, empty, too long or lost in the middle of a queued read: the read
// stops at that byte with its reason, the replies still queued are read
// away, the board stays open, and its next command gets its own reply.
TEST(LibusbBackend, AReplyStalledEmptyTooLongOrLostStopsTheReadWithThePipesInStep) {
  constexpr std::size_t kBytes = 400;
  constexpr std::size_t kAt = 150;
  struct TCase {
    const char* What;
    std::function<void(sim::TVirtualBoard&)> Fault;
    TEpcsReadEnd End;
    std::size_t Bytes;  // bytes that arrived in order before the stop
  } const cases[] = {
      {"stalled", [](sim::TVirtualBoard& b) { b.Faults.UsbStallAtReply = b.RepliesSent + kAt; },
       TEpcsReadEnd::Refused, kAt},
      {"empty", [](sim::TVirtualBoard& b) { b.Faults.EpcsReplyEmptyAt = b.EpcsReadCommands + kAt; },
       TEpcsReadEnd::NoByte, kAt},
      // Two bytes for one read: no answer to it, and never cut to its first byte.
      {"long", [](sim::TVirtualBoard& b) { b.Faults.EpcsReplyLongAt = b.EpcsReadCommands + kAt; },
       TEpcsReadEnd::LongReply, kAt},
      // The next reply goes to the read that waited: the stream arrives
      // shifted, and only the last read, which no reply reaches, stops it.
      {"lost", [](sim::TVirtualBoard& b) { b.Faults.EpcsReplyLostAt = b.EpcsReadCommands + kAt; },
       TEpcsReadEnd::NoByte, kBytes - 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TUsbRig rig("standard-cii");
    TUSBAdapter& adapter = rig.OpenSlot(0);
    ASSERT_TRUE(adapter.IsOpen());
    FillConfigurationDevice(rig);
    ASSERT_TRUE(EpcsEnter(*rig.Link, 0));
    {
      auto lock = rig.Usb.Lock();
      c.Fault(rig.Board(0));
    }
    std::vector<std::uint8_t> read(kBytes, 0);
    const TEpcsRead result = EpcsReadBytes(*rig.Link, 0, 0, read.data(), kBytes);
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.Bytes, c.Bytes);
    if (c.End == TEpcsReadEnd::Refused) {
      EXPECT_EQ(result.Error, kErrorInvalidParameter);
    }
    ASSERT_TRUE(adapter.IsOpen());
    {
      auto lock = rig.Usb.Lock();
      const std::vector<std::uint8_t>& memory = rig.Board(0).Epcs.RawMemory();
      for (std::size_t i = 0; i < std::min(kAt, result.Bytes); ++i) ASSERT_EQ(read[i], memory[i]) << i;
      if (result.Bytes > kAt) {
        EXPECT_EQ(read[kAt], memory[kAt + 1]);
      }
      EXPECT_TRUE(rig.Board(0).Replies().empty()) << "no reply left on the board";
    }
    EXPECT_TRUE(EpcsLeave(*rig.Link, 0));
    std::uint8_t version[3] = {0x10};
    EXPECT_EQ(Transact(adapter, version, 1, 3), kOk);
    EXPECT_EQ(version[1], 8);
  }
}

// While the controller's CPU is held (code being loaded), its endpoints NAK:
// a command then runs into the transfer bound and the board is dropped.
TEST(LibusbBackend, ABoardWhoseCpuIsHeldNaksUntilTheBound) {
  TUsbRig rig("standard-cii");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  {
    auto lock = rig.Usb.Lock();
    rig.Board(0).CpuHeld = true;
  }
  std::uint8_t version[3] = {0x10};
  EXPECT_EQ(Transact(adapter, version, 1, 3), kRefused);
  EXPECT_EQ(rig.Backend->LastError(), kErrorSemaphoreTimeout);
  EXPECT_FALSE(adapter.IsOpen());
}

// A bare controller that a kernel driver has taken: the open detaches the
// driver for the claim and gives the interface back at the close; the loader
// goes in as on a free controller.
TEST(LibusbBackend, ABareControllerHeldByAKernelDriverIsDetachedForTheRun) {
  TUsbRig rig("bare", [](usb::TEmulatedUsbBus& usb) { usb.KernelDrivers[usb.Bus().Boards()[0]->Name()] = "usbtest"; });
  const std::string name = rig.Board(0).Name();
  EXPECT_EQ(rig.Usb.KernelDriverOf(name), "usbtest");
  TUSBAdapter& adapter = rig.OpenSlot(0);
  ASSERT_TRUE(adapter.IsOpen());
  EXPECT_EQ(adapter.DeviceKind, kKindBareController);
  EXPECT_EQ(rig.Usb.KernelDriverOf(name), "");
  adapter.CloseDevice();
  EXPECT_EQ(rig.Usb.KernelDriverOf(name), "usbtest") << "the driver has its interface back";
  TUSBAdapter& again = rig.OpenSlot(0);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(DownloadLoader(*rig.Link, 0, LoaderText(), LoaderLength()), LoaderLength() - 13);
  again.CloseDevice();
}

}  // namespace
}  // namespace velmarin

// The umockdev preload must be in the process from its start: run again with it.
int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    const std::string value = preload != nullptr && *preload != 0 ? std::string(preload) + ":libumockdev-preload.so.0"
                                                                   : "libumockdev-preload.so.0";
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
