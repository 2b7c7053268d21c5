/*
 * Plays the driver's side of one simulated board. Serve counts a request, applies the planned
 * faults, spends the latency and then answers by request code. Commands written to pipe 0 go to
 * ExecuteFirmwareCommand, which queues its replies on the board, and a later read of pipe 1 takes
 * them out one packet at a time.
 */
#include "sim/virtual_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/win_errors.h"
#include "sim/driver_requests.h"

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
      name_(spec.Name),
      time_(time) {}

// A USB board named "1-1" with the default ids gives a path with usb#vid_6e2d&pid_1802#1-1 in it;
// the name is what separates boards of one product.
std::string TVirtualBoard::InterfacePath() const {
  char ids[64];
  if (Bus == TBusKind::Pci) {
    std::snprintf(ids, sizeof ids, "ven_%04x&dev_%04x&subsys_00000000&rev_01", VendorId, ProductId);
    return std::string("\\\\?\\pci#") + ids + "#" + name_ + "#{36fc9e60-c465-11cf-8056-444553540000}";
  }
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", VendorId, ProductId);
  return std::string("\\\\?\\usb#") + ids + "#" + name_ + "#{36fc9e60-c465-11cf-8056-444553540000}";
}

int TVirtualBoard::RegisterFraming() const {
  return FirmwareVersion[1] == 8 || FirmwareVersion[1] == 9 ? 2 : 1;
}

// Raising Attachment is what kills old handles: ReturnToBus does not set it back. Waiting replies
// are dropped, so none reaches a program that opens the board after its return.
void TVirtualBoard::LeaveBus() {
  Present = false;
  ++Attachment;
  OpenHandle = kNoDevice;
  replies_.clear();
}

// The first refusal that fits decides. Code 0 fits any request, a Count of 0 is used up and a
// negative one never runs out. With FromRequest 3, Count 2 and Code 0, requests 3 and 4 are
// refused and 5 passes.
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
  // Counts from zero and includes refused requests, so fault positions refer to requests as sent.
  const std::uint64_t index = RequestsReceived++;
  if (Faults.UnplugAtRequest && *Faults.UnplugAtRequest == index) {
    LeaveBus();
    error = kErrorDeviceNotConnected;
    return false;
  }
  if (RefusedByFault(code, index, error)) return false;
  // Comes after the fault checks, so a refused request takes no simulated time.
  time_.Spend(RequestLatencyNs);

  // A case that breaks out ends in the invalid parameter error below; an unknown code gets invalid
  // function instead.
  switch (code) {
    case kDriverVersion:
      if (outputSize < 6 || output == nullptr) break;
      // Each word goes out low byte first: 6, 2, 17 becomes 06 00 02 00 11 00.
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
      return true;
    case kDriverPipeWrite: {
      if (inputSize < 4 || input == nullptr || ReadU32(input) != 0) break;
      if (Code == TCodeKind::None) break;  // no firmware behind the endpoint
      // On a write the command block comes in through the output buffer; the input holds just the
      // pipe number. The full size is reported even when the firmware drops the command.
      ExecuteFirmwareCommand(*this, output, output == nullptr ? 0 : outputSize);
      returned = outputSize;
      return true;
    }
    case kDriverPipeRead: {
      if (inputSize < 4 || input == nullptr || ReadU32(input) != 1) break;
      if (Code == TCodeKind::None) break;
      if (replies_.empty()) return true;  // nothing to send: the transfer ends empty
      // Moved out before pop_front, which destroys the element at the front.
      const std::vector<std::uint8_t> packet = std::move(replies_.front());
      replies_.pop_front();
      // A packet longer than the buffer is cut and its rest is lost: a three-byte version reply
      // read into two bytes returns 2, and the next read gets the next packet.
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
