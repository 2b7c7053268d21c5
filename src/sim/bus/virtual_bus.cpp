#include "sim/bus/virtual_bus.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>
#include <cstdlib>

#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "sim/bus/queued_run_pace.h"

namespace velmarin::sim {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

TVirtualBoard& TVirtualBus::AddBoard(const TVirtualBoardSpec& spec) {
  boards_.push_back(std::make_unique<TVirtualBoard>(spec, time_));
  return *boards_.back();
}

TVirtualBoard* TVirtualBus::Board(const std::string& name) {
  for (auto& board : boards_) {
    if (board->Name() == name) return board.get();
  }
  return nullptr;
}

std::vector<TVirtualBoard*> TVirtualBus::Boards() {
  std::vector<TVirtualBoard*> list;
  for (auto& board : boards_) list.push_back(board.get());
  return list;
}

void TVirtualBus::Unplug(const std::string& name) {
  if (TVirtualBoard* board = Board(name)) board->PowerOff();
}

void TVirtualBus::Plug(const std::string& name) {
  if (TVirtualBoard* board = Board(name)) board->PowerUp();
}

void TVirtualBus::RemoveBoard(const TVirtualBoard* board) {
  for (auto handle = handles_.begin(); handle != handles_.end();) {
    handle = handle->second.Board == board ? handles_.erase(handle) : std::next(handle);
  }
  boards_.erase(std::remove_if(boards_.begin(), boards_.end(), [&](const auto& entry) { return entry.get() == board; }),
                boards_.end());
}

void TVirtualBus::SortByPlace() {
  auto numbers = [](const std::string& place) {
    std::vector<unsigned long> parts;
    std::size_t at = 0;
    while (at < place.size()) {
      const std::size_t end = place.find_first_of("-.", at);
      parts.push_back(std::strtoul(place.substr(at, end - at).c_str(), nullptr, 10));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return parts;
  };
  std::stable_sort(boards_.begin(), boards_.end(),
                   [&](const auto& a, const auto& b) { return numbers(a->Name()) < numbers(b->Name()); });
}

void TVirtualBus::PowerCycle(const std::string& name) {
  Unplug(name);
  Plug(name);
}

void TVirtualBus::UpdatePresence() {
  if (keeper_ != nullptr) keeper_->Look();
  const std::uint64_t now = time_.NowNs();
  for (auto& board : boards_) {
    if (board->ReturnAtNs && *board->ReturnAtNs <= now) {
      board->ReturnAtNs.reset();
      board->Present = true;
    }
  }
}

bool TVirtualBus::ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) {
  paths.clear();
  UpdatePresence();
  if (FailEnumeration) {
    lastError_ = kErrorInvalidParameter;
    return false;
  }
  if (!(interfaceClass == kUsbDeviceInterfaceClass)) return true;
  for (auto& board : boards_) {
    if (board->Present) paths.push_back(board->InterfacePath());
  }
  return true;
}

int TVirtualBus::FallbackNumber(const TVirtualBoard& board) const {
  if (board.DriverInstance >= 0) return board.DriverInstance;
  int number = 0;
  for (const auto& other : boards_) {
    if (other.get() == &board) break;
    if (other->VendorId == board.VendorId && other->ProductId == board.ProductId) ++number;
  }
  return number;
}

TVirtualBoard* TVirtualBus::FindByPath(const std::string& path) {
  const std::string wanted = Lower(path);
  for (auto& board : boards_) {
    if (!board->Present) continue;
    if (Lower(board->InterfacePath()) == wanted) return board.get();
  }
  // The driver also publishes its boards under "\\.\PONTIX-n" (product 0x1802)
  // and "\\.\KT4USB-n" (product 0x1801); a bare controller has no such name.
  for (const char* prefix : {"\\\\.\\pontix-", "\\\\.\\kt4usb-"}) {
    const std::string stem = prefix;
    if (wanted.rfind(stem, 0) != 0) continue;
    const std::uint16_t product = stem == "\\\\.\\pontix-" ? 0x1802 : 0x1801;
    const std::string number = wanted.substr(stem.size());
    for (auto& board : boards_) {
      if (!board->Present || board->VendorId != 0x6E2D || board->ProductId != product) continue;
      if (number == std::to_string(FallbackNumber(*board))) return board.get();
    }
  }
  return nullptr;
}

DeviceHandle TVirtualBus::Open(const std::string& path, std::uint32_t& error) {
  UpdatePresence();
  TVirtualBoard* board = FindByPath(path);
  if (board == nullptr) {
    error = lastError_ = kErrorFileNotFound;
    return kNoDevice;
  }
  ++board->OpensTried;
  if (board->RefuseOpenByPath && Lower(path) == Lower(board->InterfacePath())) {
    error = lastError_ = kErrorAccessDenied;
    return kNoDevice;
  }
  if (board->OpenHandle != kNoDevice ||
      (board->Faults.HeldElsewhereUntilNs && time_.NowNs() < *board->Faults.HeldElsewhereUntilNs)) {
    error = lastError_ = kErrorSharingViolation;
    return kNoDevice;
  }
  if (keeper_ != nullptr) {
    if (const std::uint32_t refused = keeper_->Opening(*board); refused != 0) {
      error = lastError_ = refused;
      return kNoDevice;
    }
  }
  DeviceHandle handle = nextHandle_++;
  if (handle == kNoDevice) handle = nextHandle_++;
  handles_[handle] = THandle{board, board->Attachment};
  board->OpenHandle = handle;
  return handle;
}

void TVirtualBus::Close(DeviceHandle handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return;
  TVirtualBoard* board = found->second.Board;
  handles_.erase(found);
  // A handle of a board that has left the bus since (re-enumerated, pulled
  // out) closes it too, unless the board has been opened anew meanwhile.
  if (board->OpenHandle != handle && board->OpenHandle != kNoDevice) return;
  board->OpenHandle = kNoDevice;
  if (keeper_ != nullptr) keeper_->Closed(*board);
}

bool TVirtualBus::IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize,
                            void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  UpdatePresence();
  TRequestRecord record;
  record.Handle = handle;
  record.Code = code;
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  if (in != nullptr) record.In.assign(in, in + inputSize);
  if (CarriesHostData(code) && out != nullptr) record.Out.assign(out, out + outputSize);

  std::uint32_t error = 0;
  bool ok = false;
  const auto found = handles_.find(handle);
  if (found == handles_.end()) {
    error = kErrorInvalidHandle;
  } else {
    TVirtualBoard& board = *found->second.Board;
    record.Board = board.Name();
    if (!board.Present || board.Attachment != found->second.Attachment) {
      error = kErrorDeviceNotConnected;
    } else {
      ok = board.Serve(code, in, inputSize, out, outputSize, bytesReturned, error);
    }
  }
  if (!CarriesHostData(code) && ok && out != nullptr) record.Out.assign(out, out + bytesReturned);
  record.Ok = ok;
  record.Error = ok ? 0 : error;
  record.Returned = bytesReturned;
  if (KeepTranscript) transcript_.Add(std::move(record));
  if (!ok) lastError_ = error;
  return ok;
}

bool TVirtualBus::PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, std::uint32_t replyPipe, TPipeBlock* blocks,
                               std::size_t count, std::size_t& completed) {
  if (!QueuedWrites) return TDeviceBackend::PipeWriteRun(handle, pipe, replyPipe, blocks, count, completed);
  for (std::size_t n = 0; n < count; ++n) blocks[n].Received = 0;
  completed = 0;
  const auto found = handles_.find(handle);
  TVirtualBoard* board = found == handles_.end() ? nullptr : found->second.Board;
  if (board == nullptr) {
    std::uint32_t returned = 0;
    return count == 0 || IoControl(handle, kDriverPipeWrite, &pipe, sizeof pipe,
                                   const_cast<std::uint8_t*>(blocks[0].Data), blocks[0].Length, returned);
  }
  TQueuedRunPace pace(*board, time_.NowNs());
  // The host's reads wait in order for the replies: a reply that never comes
  // lets the next block's reply go to its read, as on the wire.
  std::deque<std::size_t> waiting;
  std::optional<std::size_t> failedAt;
  std::uint32_t failure = 0;
  auto read = [&](std::size_t index) {
    std::uint32_t returned = 0;
    board->PacedByBus = true;
    const bool ok =
        IoControl(handle, kDriverPipeRead, &replyPipe, sizeof replyPipe, blocks[index].Reply, blocks[index].ReplyLength,
                  returned);
    board->PacedByBus = false;
    if (ok) blocks[index].Received = std::min(returned, blocks[index].ReplyLength);
    return ok;
  };
  for (std::size_t n = 0; n < count && !failedAt; ++n) {
    const std::uint64_t start = pace.NextStartNs();
    if (start > time_.NowNs()) time_.Spend(start - time_.NowNs());
    const std::size_t repliesBefore = board->Replies().size();
    std::uint32_t returned = 0;
    board->PacedByBus = true;
    const bool written = IoControl(handle, kDriverPipeWrite, &pipe, sizeof pipe,
                                   const_cast<std::uint8_t*>(blocks[n].Data), blocks[n].Length, returned);
    board->PacedByBus = false;
    if (!written) {
      failedAt = n;
      failure = lastError_;
      break;
    }
    pace.Handled(board->Replies().size() > repliesBefore);
    if (blocks[n].Reply != nullptr) waiting.push_back(n);
    while (!waiting.empty() && !board->Replies().empty()) {
      if (!read(waiting.front())) {
        failedAt = waiting.front();
        failure = lastError_;
        break;
      }
      waiting.pop_front();
    }
  }
  // Reads still waiting when every block is through get what the pipe has.
  while (!failedAt && !waiting.empty()) {
    if (!read(waiting.front())) {
      failedAt = waiting.front();
      failure = lastError_;
    }
    waiting.pop_front();
  }
  const std::uint64_t end = pace.EndNs();
  if (end > time_.NowNs()) time_.Spend(end - time_.NowNs());
  if (!failedAt) {
    completed = count;
    return true;
  }
  completed = *failedAt;
  if (!waiting.empty()) completed = std::min(completed, waiting.front());
  // Replies of blocks that reached the board are read away, so the next
  // command's reply is its own.
  std::uint8_t scratch[64];
  for (int drained = 0; drained < 8 && board->Present; ++drained) {
    std::uint32_t returned = 0;
    if (!IoControl(handle, kDriverPipeRead, &replyPipe, sizeof replyPipe, scratch, sizeof scratch, returned) ||
        returned == 0) {
      break;
    }
  }
  lastError_ = failure;
  return false;
}

}  // namespace velmarin::sim
