/*
 * Simulates an EZ-USB based board that boots from its EEPROM, serves driver requests and drops off
 * the bus when new code starts. Serve numbers a request, applies the planned faults, spends the
 * latency and dispatches. Downloads and vendor requests end in ControllerLoad, which writes RAM
 * or, at the CPU control register, holds or starts the CPU. A start goes through RunRam, which
 * picks the code kind from RAM and schedules the return to the bus. Pipe reads drain a reply queue
 * that is emptied when the board leaves the bus, powers up or has its CPU held.
 */
#include "sim/board/virtual_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/devices/win_errors.h"
#include "sim/board/c2_boot_image.h"
#include "sim/board/driver_requests.h"

namespace velmarin::sim {
namespace {

std::uint32_t ReadU32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

void PutU32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TVirtualBoard::TVirtualBoard(const TVirtualBoardSpec& spec, TSimTime& time)
    : Bus(spec.Bus),
      VendorId(spec.VendorId),
      ProductId(spec.ProductId),
      DriverInstance(spec.DriverInstance),
      Code(spec.Code),
      FirmwareVersion(spec.FirmwareVersion),
      CpuHeld(spec.Code == TCodeKind::None),
      HardwareFraming(spec.FirmwareVersion[1] == 8 || spec.FirmwareVersion[1] == 9 ? 2 : 1),
      Epcs(spec.EpcsSiliconId),
      name_(spec.Name),
      time_(time) {}

std::string TVirtualBoard::InterfacePath() const {
  char ids[64];
  if (Bus == TBusKind::Pci) {
    std::snprintf(ids, sizeof ids, "ven_%04x&dev_%04x&subsys_00000000&rev_01", VendorId, ProductId);
    return std::string("\\\\?\\pci#") + ids + "#" + name_ + "#{36fc9e60-c465-11cf-8056-444553540000}";
  }
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", VendorId, ProductId);
  return std::string("\\\\?\\usb#") + ids + "#" + name_ + "#{36fc9e60-c465-11cf-8056-444553540000}";
}

// The loader goes by the hardware, because FirmwareVersion describes the running code and not the
// board's generation. Other code goes by its middle version number: 0.8.54 gives 2, 0.5.1 gives 1.
int TVirtualBoard::RegisterFraming() const {
  if (Code == TCodeKind::Loader) return HardwareFraming;
  return FirmwareVersion[1] == 8 || FirmwareVersion[1] == 9 ? 2 : 1;
}

// Also cancels a scheduled return, so a caller that wants the board back sets ReturnAtNs after
// this call, as RunRam does.
void TVirtualBoard::LeaveBus() {
  Present = false;
  ++Attachment;
  OpenHandle = kNoDevice;
  ReturnAtNs.reset();
  replies_.clear();
}

void TVirtualBoard::ConfigureFpga() {
  ++FpgaConfigurations;
  FpgaConfiguration = Epcs.Memory(time_.NowNs());
}

void TVirtualBoard::PowerOff() {
  Epcs.PowerCut(time_.NowNs());
  Eeprom.PowerCut(time_.NowNs());
  EpcsHostControl = false;
  LeaveBus();
}

// Null means the library did not recognise the code: version and ids then stay as they were.
// Recognised code that presents no board ids also keeps the current ones, such as those PowerUp
// took from the EEPROM header.
void TVirtualBoard::StartCode(const TKnownCode* code) {
  if (code == nullptr) {
    Code = TCodeKind::Unknown;
    return;
  }
  Code = code->Kind;
  FirmwareVersion = code->Version;
  if (code->PresentsBoardIds) {
    VendorId = kBoardVendorId;
    ProductId = kBoardProductId;
  }
}

void TVirtualBoard::PowerUp() {
  Ram.fill(0);
  // Without a code load from the EEPROM the CPU stays in reset.
  CpuHeld = true;
  replies_.clear();
  Code = TCodeKind::None;
  VendorId = kDefaultVendorId;
  ProductId = kDefaultProductId;
  // The defaults are set first, so an erased EEPROM (first byte 0xFF) or a header that
  // ReadC2Header refuses leaves the default ids and a held CPU.
  const auto& bytes = Eeprom.Bytes();
  TC2Header header;
  if (bytes[0] == 0xC0 && ReadC2Header(bytes.data(), bytes.size(), header)) {
    VendorId = header.VendorId;
    ProductId = header.ProductId;
  } else if (bytes[0] == 0xC2 && ReadC2Header(bytes.data(), bytes.size(), header)) {
    VendorId = header.VendorId;
    ProductId = header.ProductId;
    // Records may write the CPU control register more than once; the last write decides. The code
    // starts after the walk, because Recognize is given the whole RAM and needs it complete.
    bool started = false;
    WalkC2Records(bytes.data(), bytes.size(), [&](std::uint16_t address, const std::uint8_t* data, std::size_t length) {
      for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = std::size_t{address} + i;
        if (at < Ram.size()) Ram[at] = data[i];
        // Clearing the reset bit of the CPU control register starts the CPU.
        if (at == kCpuControlRegister) started = (data[i] & 1) == 0;
      }
    });
    if (started) {
      CpuHeld = false;
      StartCode(Library != nullptr ? Library->Recognize(Ram) : nullptr);
    }
  }
  EpcsHostControl = false;
  ConfigureFpga();
  Present = true;
  ReturnAtNs.reset();
}

void TVirtualBoard::RunRam() {
  StartCode(Library != nullptr ? Library->Recognize(Ram) : nullptr);
  LeaveBus();
  ReturnAtNs = time_.NowNs() + RenumerationDelayNs;
}

// A start needs a change from held to running: writing 1, then the code, then 0 runs RAM once, and
// a second 0 does nothing. Holding the CPU sets Code to None, which also closes the command pipes.
void TVirtualBoard::WriteCpuControl(std::uint8_t value) {
  if (value & 1) {
    CpuHeld = true;
    Code = TCodeKind::None;
    replies_.clear();
  } else if (CpuHeld) {
    CpuHeld = false;
    RunRam();
  }
}

void TVirtualBoard::ControllerLoad(std::uint16_t address, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = std::size_t{address} + i;
    if (at == kCpuControlRegister) {
      WriteCpuControl(data[i]);
    } else if (at < Ram.size()) {
      Ram[at] = data[i];
      if (!CpuHeld && Code != TCodeKind::Unknown) {
        Code = TCodeKind::Unknown;
        replies_.clear();
      }
    }
  }
}

void TVirtualBoard::ControllerRead(std::uint16_t address, std::uint8_t* data, std::size_t length) const {
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = std::size_t{address} + i;
    data[i] = at == kCpuControlRegister ? static_cast<std::uint8_t>(CpuHeld ? 1 : 0) : at < Ram.size() ? Ram[at] : 0;
  }
}

// Byte 0 is the request, bytes 2 and 3 its value with the low byte first, byte 8 the direction and
// byte 9 one data byte. Request A0 with value bytes 00 E6, direction 0 and data 1 holds the CPU.
// Other requests do nothing, yet Serve reports success.
void TVirtualBoard::VendorRequest(const std::uint8_t* block) {
  const std::uint8_t request = block[0];
  const auto value = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
  const std::uint8_t direction = block[8];
  const std::uint8_t data = block[9];
  // 0xA0 is served by the controller core itself, whatever code runs.
  if (request != 0xA0 || direction != 0) return;
  ControllerLoad(value, &data, 1);
}

// The first matching entry decides and uses up its own count. Code 0 matches any request code,
// Count 0 is spent and a negative Count does not run out. With FromRequest 5 and Count 2, the
// first two matching requests numbered 5 or higher are refused.
bool TVirtualBoard::RefusedByFault(std::uint32_t code, std::uint64_t index, std::uint32_t& error) {
  for (TRequestRefusal& refusal : Faults.Refusals) {
    if (refusal.Code != 0 && refusal.Code != code) continue;
    if (index < refusal.FromRequest || refusal.Count == 0) continue;
    if (refusal.Count > 0) --refusal.Count;
    error = refusal.Error;
    return true;
  }
  return false;
}

bool TVirtualBoard::Serve(std::uint32_t code, const std::uint8_t* input, std::uint32_t inputSize,
                          std::uint8_t* output, std::uint32_t outputSize, std::uint32_t& returned,
                          std::uint32_t& error) {
  returned = 0;
  // Numbering starts at 0 and includes requests that are then refused. The fault checks come
  // before the latency, so a request they refuse spends no request latency.
  const std::uint64_t index = RequestsReceived++;
  if (Faults.UnplugAtRequest && *Faults.UnplugAtRequest == index) {
    LeaveBus();
    error = kErrorDeviceNotConnected;
    return false;
  }
  if (Faults.PowerCutAtRequest && *Faults.PowerCutAtRequest == index) {
    PowerOff();
    error = kErrorDeviceNotConnected;
    return false;
  }
  if (RefusedByFault(code, index, error)) return false;
  if (!PacedByBus) time_.Spend(RequestLatencyNs);

  switch (code) {
    case kDriverVersion:
      if (outputSize < 6 || output == nullptr) break;
      for (int i = 0; i < 3; ++i) {
        output[2 * i] = static_cast<std::uint8_t>(DriverVersionWords[i] & 0xFF);
        output[2 * i + 1] = static_cast<std::uint8_t>(DriverVersionWords[i] >> 8);
      }
      returned = 6;
      return true;
    case kDriverConfig:
      if (outputSize < 4 || output == nullptr) break;
      PutU32(output, DriverConfigWord);
      returned = 4;
      return true;
    case kDriverQuery:
      if (inputSize < 4 || outputSize < 4 || input == nullptr || output == nullptr) break;
      PutU32(output, DriverQueryAnswer);
      returned = 4;
      return true;
    case kDriverVendorRequest:
      if (inputSize != 10 || input == nullptr) break;
      VendorRequest(input);
      return true;
    case kDriverDownload: {
      if (inputSize < 2 || input == nullptr) break;
      // The input holds the target address; the bytes to load come in the output buffer.
      const auto address = static_cast<std::uint16_t>(input[0] | (input[1] << 8));
      if (output != nullptr) ControllerLoad(address, output, outputSize);
      returned = outputSize;
      return true;
    }
    case kDriverPipeWrite: {
      if (inputSize < 4 || input == nullptr || ReadU32(input) != 0) break;
      if (!HasCommandPipes()) break;  // no firmware behind the endpoint
      ExecuteBoardCommand(*this, output, output == nullptr ? 0 : outputSize);
      returned = outputSize;
      return true;
    }
    case kDriverPipeRead: {
      if (inputSize < 4 || input == nullptr || ReadU32(input) != 1) break;
      if (!HasCommandPipes()) break;
      if (replies_.empty()) return true;  // nothing to send: the transfer ends empty
      // One read takes one packet. It is off the queue before the copy, so a 64-byte packet read
      // into 16 bytes returns 16 and the other 48 are gone.
      const std::vector<std::uint8_t> packet = std::move(replies_.front());
      replies_.pop_front();
      returned = static_cast<std::uint32_t>(std::min<std::size_t>(packet.size(), outputSize));
      if (returned > 0) std::memcpy(output, packet.data(), returned);
      return true;
    }
    default:
      error = kErrorInvalidFunction;
      return false;
  }
  error = kErrorInvalidParameter;
  return false;
}

}  // namespace velmarin::sim
