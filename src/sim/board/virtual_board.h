#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/device_backend.h"
#include "sim/board/board_faults.h"
#include "sim/board/code_library.h"
#include "sim/board/epcs_device.h"
#include "sim/bus/sim_time.h"
#include "sim/board/virtual_eeprom.h"

namespace velmarin::sim {

enum class TBusKind { Usb, Pci };

// What the board's EZ-USB controller is running.
enum class TCodeKind {
  None,      // no code (CPU held, or nothing loaded): only the controller core answers
  Firmware,  // a board firmware with the board command set
  Loader,    // the host's loader: the board command set, from RAM
  Unknown,   // code the board cannot make sense of: takes command blocks, answers nothing
};

// Ids a controller without firmware presents (EZ-USB FX2 defaults).
inline constexpr std::uint16_t kDefaultVendorId = 0x04B4;
inline constexpr std::uint16_t kDefaultProductId = 0x8613;
// The EZ-USB FX2's CPU control register; bit 0 holds the CPU in reset.
inline constexpr std::uint16_t kCpuControlRegister = 0xE600;
// Ids the board firmware presents.
inline constexpr std::uint16_t kBoardVendorId = 0x6E2D;
inline constexpr std::uint16_t kBoardProductId = 0x1802;

// What a test or a board set asks for when it plugs a board in.
struct TVirtualBoardSpec {
  std::string Name;  // instance part of the interface path; unique on a bus
  TBusKind Bus = TBusKind::Usb;
  std::uint16_t VendorId = kBoardVendorId;
  std::uint16_t ProductId = kBoardProductId;
  int DriverInstance = -1;  // number of the fallback name; -1: the bus numbers boards of a product in order
  TCodeKind Code = TCodeKind::Firmware;
  std::array<std::uint8_t, 3> FirmwareVersion{0, 8, 54};
  std::uint8_t EpcsSiliconId = TEpcsDevice::kEpcs4;  // the FPGA's configuration device, 0xFF for none
};

// One simulated board: its identity on the bus, the driver's view of it, and the
// controller with its RAM, boot rules and EEPROM. The bus routes a request on a
// live handle to Serve.
class TVirtualBoard {
 public:
  TVirtualBoard(const TVirtualBoardSpec& spec, TSimTime& time);

  const std::string& Name() const { return name_; }
  std::string InterfacePath() const;

  // Identity on the bus (what the running code presents).
  TBusKind Bus;
  std::uint16_t VendorId;
  std::uint16_t ProductId;
  int DriverInstance;
  bool RefuseOpenByPath = false;  // the interface path answers 5; fallback names still open
  // On a USB bus: a full-speed port (bulk packets of 64 bytes) instead of high speed.
  bool UsbFullSpeed = false;

  // Driver answers.
  std::array<std::uint16_t, 3> DriverVersionWords{6, 2, 17};
  std::uint32_t DriverConfigWord = 0x00000001;
  std::uint32_t DriverQueryAnswer = 0;

  // Controller.
  TCodeKind Code;
  std::array<std::uint8_t, 3> FirmwareVersion;  // what the running code answers to the version command
  std::uint8_t QueryAnswer = 0x80;             // answer to the one-byte query 0xFF
  TControllerRam Ram{};
  bool CpuHeld = false;
  // Register framing of the board's own hardware generation (1 first, 2
  // second), which the loader speaks.
  int HardwareFraming;
  const TCodeLibrary* Library = &CatalogueCodeLibrary();
  TVirtualEeprom Eeprom;

  // The FPGA's configuration device behind the firmware's bridge. The bridge
  // reaches it only while the host holds it (between enter and leave); each
  // bridge command takes a microframe of bus time.
  TEpcsDevice Epcs;
  bool EpcsHostControl = false;
  std::uint64_t EpcsCommandNs = 125'000;
  // Times the FPGA loaded its configuration from the device (power-up, or the
  // reconfiguration a programming run ends with), and what it loaded.
  std::uint64_t FpgaConfigurations = 0;
  std::vector<std::uint8_t> FpgaConfiguration;
  void ConfigureFpga();

  // The measurement processor behind the controller: 128 registers of 32 bits.
  std::array<std::uint32_t, 128> Registers{};
  // How the running code frames register commands: 2 for second-generation
  // firmware (minor version 8 or 9: four-byte answers, seven-byte writes), 1 for
  // other firmware (answers and writes of the announced width); the loader uses
  // the board's own generation.
  int RegisterFraming() const;

  // Timing and faults.
  // Every request takes a USB microframe.
  static constexpr std::uint64_t kMicroframeNs = 125'000;
  std::uint64_t RequestLatencyNs = kMicroframeNs;
  // Command blocks the host queues without waiting for each (a run of pipe
  // writes, with the replies of the blocks that have one) cost no round trip
  // each. What bounds them instead:
  // - the firmware takes one block after the other, each in its own handling
  //   time: 40 us, a cautious figure for the FX2's 8051 core (at most 12
  //   million instructions a second) taking a block from its OUT buffer,
  //   shifting a byte to or from the configuration device and arming a reply;
  // - the bus carries at most so many bulk packets a microframe, each way;
  // - the reply endpoint has a fixed number of packet buffers (the FX2's EP1
  //   IN has a single one): while each holds a reply the host has not taken,
  //   the firmware stalls (it takes a block only with room for its reply),
  //   and the command pipe NAKs behind it.
  // The host learns that a run is through a round trip after its last packet.
  std::uint64_t QueuedBlockNs = 40'000;
  int PacketsPerMicroframe = 8;       // to the board
  int ReplyPacketsPerMicroframe = 8;  // from the board
  int ReplyPacketBuffers = 1;
  // The block being served is paced by its bus glue (a queued run, or the
  // emulated USB, whose transfers take their own time): it spends no round
  // trip and no bridge time of its own.
  bool PacedByBus = false;
  // A bridge command's own time: a microframe when the host waits for it.
  std::uint64_t BridgeCommandNs() const { return PacedByBus ? 0 : EpcsCommandNs; }
  // On an emulated USB bus, in real time: the firmware is busy with the last
  // block it took until then, and so many bulk packets went each way in the
  // current microframe.
  struct TUsbPace {
    std::uint64_t FirmwareBusyUntilNs = 0;
    std::uint64_t Microframe = 0;
    int PacketsOut = 0;
    int PacketsIn = 0;
  };
  TUsbPace UsbPace;
  // Read commands the configuration device's bridge has taken (for the
  // faults that lose or empty one reply).
  std::uint64_t EpcsReadCommands = 0;
  std::uint64_t RenumerationDelayNs = 1'000'000'000;  // off the bus while new code starts
  TBoardFaults Faults;
  std::uint64_t RequestsReceived = 0;
  std::uint64_t CommandBlocksReceived = 0;  // on a USB bus: bulk transfers to the command pipe
  std::uint64_t RepliesSent = 0;            // on a USB bus: packets sent on the reply pipe

  // Presence on the bus. Attachment changes whenever the board leaves the bus, so
  // handles opened before that are dead.
  bool Present = true;
  std::uint64_t Attachment = 1;
  DeviceHandle OpenHandle = kNoDevice;
  std::uint64_t OpensTried = 0;  // every open of this board, granted or refused
  std::optional<std::uint64_t> ReturnAtNs;  // back on the bus then, after re-enumeration
  void LeaveBus();
  // Power goes away: cycles in progress in the devices are cut off.
  void PowerOff();

  // Power comes on: the controller boots by the EZ-USB rules from EEPROM byte 0.
  // 0xC2 loads the records and runs them; 0xC0 takes the ids from bytes 1..6 and
  // runs nothing; anything else leaves the default ids and no code.
  void PowerUp();
  // The CPU starts on what RAM holds; the device leaves the bus and comes back
  // after the re-enumeration delay with the ids the code presents.
  void RunRam();

  // The controller core's firmware-load request (0xA0 from the host): bytes
  // into RAM from the address on; a byte for 0xE600, the CPU control register,
  // holds the CPU in reset (bit 0 set) or lets it run from RAM (bit 0 clear).
  // Code written under a running CPU corrupts the program it runs: from then
  // on the controller runs unknown code until it is powered up again.
  void ControllerLoad(std::uint16_t address, const std::uint8_t* data, std::size_t length);
  // The same request from the device: RAM as it stands (0xE600 reads the hold bit).
  void ControllerRead(std::uint16_t address, std::uint8_t* data, std::size_t length) const;
  // The command pipes exist while code runs on the controller.
  bool HasCommandPipes() const { return Code != TCodeKind::None; }

  // Serves one request on a live handle. False with error set when refused.
  bool Serve(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output,
             std::uint32_t outputSize, std::uint32_t& returned, std::uint32_t& error);

  // Reply packets waiting on pipe 1.
  std::deque<std::vector<std::uint8_t>>& Replies() { return replies_; }
  TSimTime& Time() { return time_; }

 private:
  bool RefusedByFault(std::uint32_t code, std::uint64_t index, std::uint32_t& error);
  void VendorRequest(const std::uint8_t* block);
  void WriteCpuControl(std::uint8_t value);
  void StartCode(const TKnownCode* code);

  std::string name_;
  TSimTime& time_;
  std::deque<std::vector<std::uint8_t>> replies_;
};

// Runs one command block written to pipe 0 by the board command set of the running code.
void ExecuteBoardCommand(TVirtualBoard& board, const std::uint8_t* block, std::size_t length);

}  // namespace velmarin::sim
