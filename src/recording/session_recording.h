#pragma once
// Recordings of what crossed the device seam during a run: the file format.
//
// A recording is text, one request per line, gzip-compressed once it grows past
// kCompressAbove bytes (plain text below that). It is written as the run goes
// and flushed often, so that a run that is killed or crashes leaves a
// recording of everything up to its last moments. The first line names the
// format and its version, the second the program that made it, the third the
// frequency of the program's clock:
//
//   velmarin-session 2
//   program velmarin-update 1.10.07.48
//   front window                                 or unattended: who pressed Update
//   clock 1000000000
//
// Then, in the order the program made them (t: nanoseconds since the start):
//
//   list <t> <class> ok|fail <error> <count>     followed by <count> lines "path <path>"
//   present <t> <class> <count>                  a look at the boards on the bus that found
//                                                them changed (and the first look), followed
//                                                by <count> lines "path <path>"
//   open <t> <handle> <error> <path>             handle 6: not opened
//   close <t> <handle>
//   ioctl <t> <handle> <code> <input> <output size> <output before> ok|fail <error> <returned> <output after>
//   wait <t> <milliseconds>
//   time <t> <counter>                           the program read its clock
//   press <t> <board|all> <steps|-> <verify> [<skip>]  Update pressed: board, steps, Verify box (0/1),
//                                                the Skip unchanged contents box (0/1; left out when off)
//   answer <t> warning|reenumerate|devicetype <value>   a question answered (1 OK, 0 Cancel, a type code)
//   end <t>                                      the recording is complete
//
// Codes are hexadecimal, data is hexadecimal bytes ("-" for none). The output
// buffer before the request is kept only where it carries data to the device
// (the vendor request and the direct-in requests). A recording without its
// "end" line was cut off; it is read up to its last whole line. Recordings of
// version 1 (no clock reads, no choices) are read as well.
//
// Looks at the bus come from a timer, not from the run's own order: only a
// look that saw the boards change is kept, where it happened among the
// requests. A replay gives each kept look back to the first look the
// program makes from there on, and passes over looks the program never makes
// (a recording without looks is simply a bus where nothing was plugged).
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/guid.h"

namespace velmarin {

inline constexpr const char* kSessionFormatLine = "velmarin-session 2";
inline constexpr const char* kSessionFormatLineVersion1 = "velmarin-session 1";
inline constexpr std::size_t kCompressAbove = 64 * 1024;
// A recording that unpacks to more than this is refused: no run of four boards
// comes near it, and a damaged or hostile file must not take the machine's memory.
inline constexpr std::size_t kMaxSessionBytes = std::size_t{512} << 20;

// True where the output buffer of a request carries data to the device.
bool OutputCarriesData(std::uint32_t code);

// One request of a recording.
struct TSessionRecord {
  enum class TKind { List, Open, Close, IoControl, Wait, Time, Present };
  TKind Kind = TKind::Wait;
  std::uint64_t TimeNs = 0;
  std::string ClassText;              // list, present
  std::vector<std::string> Paths;     // list, present
  std::string Path;                   // open
  std::uint64_t Handle = 0;           // open (result), close, ioctl
  std::uint32_t Code = 0;             // ioctl
  std::vector<std::uint8_t> Input;    // ioctl
  std::uint32_t OutputSize = 0;       // ioctl
  std::vector<std::uint8_t> OutputBefore;
  std::vector<std::uint8_t> OutputAfter;
  std::uint32_t Returned = 0;
  bool Ok = true;                     // list, ioctl
  std::uint32_t Error = 0;            // list, open, ioctl
  std::uint32_t Milliseconds = 0;     // wait
  std::int64_t Counter = 0;           // time

  // The record as one line (and its path lines), and a short description for
  // messages ("ioctl 0x00220008 on handle 256, input 0a00...").
  std::string Text() const;
  std::string Describe() const;
};

// Update pressed in a recorded session: the board ("0".."3", or "all"), the
// steps as --steps names them ("flashdata,rpd"; "-" for none) and the Verify box.
struct TRecordedPress {
  std::string Board = "0";
  std::string Steps = "-";
  bool Verify = false;
  // The Skip unchanged contents box: the run compared first. Recordings made
  // before it was kept hold no such field and replay with it off.
  bool SkipUnchanged = false;
};

// A question of a recorded session and the answer the user gave.
struct TRecordedAnswer {
  std::string Question;  // "warning", "reenumerate", "devicetype"
  int Value = 0;
};

// Writes a recording as the requests come, straight into its file: plain
// text while it is small, then compressed. What was written is in the file
// within kFlushMs of real time, whatever the program waits for (a question
// on screen, a long wait for a board): a flusher thread sees to it. The "end"
// line follows once the writer is closed or destroyed.
//
// The file is held against every other run for as long as it is written: a
// second run given the same file is refused at its start, before it touches
// a board, and leaves this run's recording as it is.
class TSessionWriter {
 public:
  static constexpr std::uint32_t kFlushMs = 100;

  // front: the front end that made the session ("window" or "unattended"),
  // which a replay without options takes again.
  TSessionWriter(const std::string& file, const std::string& program, const std::string& front = "unattended");
  ~TSessionWriter();
  TSessionWriter(const TSessionWriter&) = delete;
  TSessionWriter& operator=(const TSessionWriter&) = delete;

  // Empty when the file could be written so far; else what went wrong.
  std::string Error() const;
  void Write(const TSessionRecord& record);
  void NoteClock(std::int64_t frequency);
  void NotePress(std::uint64_t timeNs, const TRecordedPress& press);
  void NoteAnswer(std::uint64_t timeNs, const TRecordedAnswer& answer);
  // Puts everything written so far into the file now (before a question
  // waits for the user, say).
  void Flush();
  void Close();

 private:
  void Append(const std::string& text, bool flushNow = false);
  void FlushHeld();
  bool SwitchToCompressed();
  bool Deflate(const char* data, std::size_t size, int mode);
  void FlushEvery();

  std::string file_;
  std::string plain_;   // the text while it is plain (also in the file)
  std::FILE* out_ = nullptr;  // the file, held for the whole run
  void* deflate_ = nullptr;   // the compressed stream once the file is not small
  bool pending_ = false;      // written and not yet flushed
  std::uint64_t lastFlushMs_ = 0;
  std::uint64_t lastTimeNs_ = 0;
  bool closed_ = false;
  std::string error_;
  // Everything above is shared with the flusher thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopFlusher_ = false;
  std::thread flusher_;
};

// A whole recording read back. Error() is not empty when the file could not
// be read or is not a recording of this version (naming the line).
struct TSession {
  std::string Program;
  std::int64_t Frequency = 0;  // of the recorded program's clock; 0: not recorded
  std::vector<TSessionRecord> Records;
  std::vector<TRecordedPress> Presses;
  std::vector<TRecordedAnswer> Answers;
  // The front end that made it: "window" or "unattended" (recordings that do
  // not say were made unattended).
  std::string Front = "unattended";
  // The presses of Update and the answers are in the recording (not in the
  // first version's, which a replay presses Update once for).
  bool HoldsChoices = true;
  bool EndsEarly = false;  // the recording has no end: the recorded run was cut off
  std::string Error;
};
TSession ReadSession(const std::string& file, std::size_t maxBytes = kMaxSessionBytes);
// Who made a recording, from its first lines alone: "window", or "unattended"
// (also for a file that cannot be read: its replay then says why).
std::string RecordedFront(const std::string& file);

}  // namespace velmarin
