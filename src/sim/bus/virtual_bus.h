#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/device_backend.h"
#include "sim/bus/sim_time.h"
#include "sim/bus/transcript.h"
#include "sim/board/virtual_board.h"

namespace velmarin::sim {

// What the bus asks before it opens a board and tells once the board is
// closed: boards kept in files that other programs share are held between.
class TBoardKeeper {
 public:
  virtual ~TBoardKeeper() = default;
  // 0, or the error the open fails with (32: another program has the board).
  virtual std::uint32_t Opening(TVirtualBoard& board) = 0;
  virtual void Closed(TVirtualBoard& board) = 0;
  // Before each request: the keeper may find boards gone meanwhile.
  virtual void Look() {}
};

// The device backend of the virtual boards: a USB bus with boards plugged in and
// out in enumeration order, the board driver's exclusive opens and requests, and
// a transcript of every request.
class TVirtualBus final : public TDeviceBackend {
 public:
  explicit TVirtualBus(TVirtualClock& clock) : time_(clock) {}
  explicit TVirtualBus(TRealClock& clock) : time_(clock) {}

  // Adds a board at the end of the enumeration order.
  TVirtualBoard& AddBoard(const TVirtualBoardSpec& spec);
  TVirtualBoard* Board(const std::string& name);
  std::vector<TVirtualBoard*> Boards();

  // Takes a board off the bus, power and all (its handles die), and plugs it
  // back in: the controller boots afresh from its EEPROM.
  void Unplug(const std::string& name);
  void Plug(const std::string& name);
  void PowerCycle(const std::string& name);
  // Takes a board off the bus for good; its handles die with it.
  void RemoveBoard(const TVirtualBoard* board);
  // Puts the boards in the order a USB host lists them: by bus, then by the
  // chain of hub ports their names (places) give.
  void SortByPlace();

  // Boards whose re-enumeration delay has run out come back on the bus. Every
  // request does this first; a bus glue that shows the boards elsewhere calls it.
  void UpdatePresence();

  // Who holds the boards while they are open (none: the bus alone).
  void SetKeeper(TBoardKeeper* keeper) { keeper_ = keeper; }

  TTranscript& Transcript() { return transcript_; }
  TSimTime& Time() { return time_; }
  bool FailEnumeration = false;  // the setup library gives no list at all
  bool KeepTranscript = true;    // a long program run does without it
  // Runs of pipe writes, with their replies, are queued as a USB host queues
  // them (each block at the firmware's and the bus's pace); false: each block
  // and each reply waits for its round trip, as a driver without queuing
  // sends them.
  bool QueuedWrites = true;

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override;
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override;
  void Close(DeviceHandle handle) override;
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  bool PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, std::uint32_t replyPipe, TPipeBlock* blocks,
                    std::size_t count, std::size_t& completed) override;
  std::uint32_t LastError() const override { return lastError_; }

 private:
  struct THandle {
    TVirtualBoard* Board;
    std::uint64_t Attachment;
  };
  TVirtualBoard* FindByPath(const std::string& path);
  int FallbackNumber(const TVirtualBoard& board) const;

  TSimTime time_;
  std::vector<std::unique_ptr<TVirtualBoard>> boards_;
  std::map<DeviceHandle, THandle> handles_;
  DeviceHandle nextHandle_ = 0x100;
  std::uint32_t lastError_ = 0;
  TTranscript transcript_;
  TBoardKeeper* keeper_ = nullptr;
};

}  // namespace velmarin::sim
