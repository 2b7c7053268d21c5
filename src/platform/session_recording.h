#pragma once
// Recordings of what crossed the device seam during a run: the file format.
//
// A recording is text, one request per line, gzip-compressed once it grows past
// kCompressAbove bytes (plain text below that). The first line names the
// format and its version, the second the program that made it:
//
//   velmarin-session 1
//   program velmarin-update 1.10.07.48
//
// Then, in the order the program made them (t: nanoseconds since the start):
//
//   list <t> <class> ok|fail <error> <count>     followed by <count> lines "path <path>"
//   open <t> <handle> <error> <path>             handle 6: not opened
//   close <t> <handle>
//   ioctl <t> <handle> <code> <input> <output size> <output before> ok|fail <error> <returned> <output after>
//   wait <t> <milliseconds>
//
// Codes are hexadecimal, data is hexadecimal bytes ("-" for none). The output
// buffer before the request is kept only where it carries data to the device
// (the vendor request and the direct-in requests).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/guid.h"

namespace velmarin {

inline constexpr const char* kSessionFormatLine = "velmarin-session 1";
inline constexpr std::size_t kCompressAbove = 64 * 1024;

// True where the output buffer of a request carries data to the device.
bool OutputCarriesData(std::uint32_t code);

// One request of a recording.
struct TSessionRecord {
  enum class TKind { List, Open, Close, IoControl, Wait };
  TKind Kind = TKind::Wait;
  std::uint64_t TimeNs = 0;
  std::string ClassText;              // list
  std::vector<std::string> Paths;     // list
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

  // The record as one line (and its path lines), and a short description for
  // messages ("ioctl 0x00220008 on handle 256, input 0a00...").
  std::string Text() const;
  std::string Describe() const;
};

// Writes a recording as the requests come: kept in memory while it is small,
// streamed into the compressed file once it is not. The file is complete once
// the writer is closed or destroyed.
class TSessionWriter {
 public:
  TSessionWriter(const std::string& file, const std::string& program);
  ~TSessionWriter();
  TSessionWriter(const TSessionWriter&) = delete;
  TSessionWriter& operator=(const TSessionWriter&) = delete;

  // Empty when the file could be written so far; else what went wrong.
  const std::string& Error() const { return error_; }
  void Write(const TSessionRecord& record);
  void Close();

 private:
  void Append(const std::string& text);

  std::string file_;
  std::string buffer_;  // the text while it is small
  void* gz_ = nullptr;  // the compressed file once it is not
  bool closed_ = false;
  std::string error_;
};

// A whole recording read back. Error() is not empty when the file could not
// be read or is not a recording of this version (naming the line).
struct TSession {
  std::string Program;
  std::vector<TSessionRecord> Records;
  std::string Error;
};
TSession ReadSession(const std::string& file);

}  // namespace velmarin
