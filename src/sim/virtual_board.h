#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "sim/board_faults.h"
#include "sim/sim_time.h"
#include "sim/virtual_eeprom.h"

namespace velmarin::sim {

enum class TBusKind { Usb, Pci };

// What the board's EZ-USB controller is running.
enum class TCodeKind {
  None,      // no code: the controller answers only the driver's own requests
  Firmware,  // a board firmware with the board command set
  Unknown,   // code that takes command blocks and answers nothing
};

// What a test or a board set asks for when it plugs a board in.
struct TVirtualBoardSpec {
  std::string Name;  // instance part of the interface path; unique on a bus
  TBusKind Bus = TBusKind::Usb;
  std::uint16_t VendorId = 0x6E2D;
  std::uint16_t ProductId = 0x1802;
  int DriverInstance = -1;  // number of the fallback name; -1: the bus numbers boards of a product in order
  TCodeKind Code = TCodeKind::Firmware;
  std::array<std::uint8_t, 3> FirmwareVersion{0, 8, 54};
};

// One simulated board: its identity on the bus, the driver's view of it, and the
// controller with its EEPROM. The bus routes a request on a live handle to Serve.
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

  // Driver answers.
  std::array<std::uint16_t, 3> DriverVersionWords{6, 2, 17};
  std::uint32_t DriverConfigWord = 0x00000001;
  std::uint32_t DriverQueryAnswer = 0;

  // Controller.
  TCodeKind Code;
  std::array<std::uint8_t, 3> FirmwareVersion;
  std::uint8_t QueryAnswer = 0x80;  // answer to the one-byte query 0xFF
  TVirtualEeprom Eeprom;

  // The measurement processor behind the controller: 128 registers of 32 bits.
  std::array<std::uint32_t, 128> Registers{};
  // How the running firmware frames register commands: 2 for second-generation
  // firmware (minor version 8 or 9: four-byte answers, seven-byte writes), 1
  // otherwise (answers and writes of the announced width).
  int RegisterFraming() const;

  // Timing and faults.
  std::uint64_t RequestLatencyNs = 0;
  TBoardFaults Faults;
  std::uint64_t RequestsReceived = 0;

  // Presence on the bus. Attachment changes whenever the board leaves the bus, so
  // handles opened before that are dead.
  bool Present = true;
  std::uint64_t Attachment = 1;
  DeviceHandle OpenHandle = kNoDevice;
  void LeaveBus();
  void ReturnToBus() { Present = true; }

  // Serves one request on a live handle. False with error set when refused.
  bool Serve(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output,
             std::uint32_t outputSize, std::uint32_t& returned, std::uint32_t& error);

  // Reply packets waiting on pipe 1.
  std::deque<std::vector<std::uint8_t>>& Replies() { return replies_; }
  TSimTime& Time() { return time_; }

 private:
  bool RefusedByFault(std::uint32_t code, std::uint64_t index, std::uint32_t& error);

  std::string name_;
  TSimTime& time_;
  std::deque<std::vector<std::uint8_t>> replies_;
};

// Runs one command block written to pipe 0 by the board firmware's command set.
void ExecuteFirmwareCommand(TVirtualBoard& board, const std::uint8_t* block, std::size_t length);

}  // namespace velmarin::sim
