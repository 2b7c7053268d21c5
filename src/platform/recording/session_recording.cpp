#include "platform/recording/session_recording.h"

#include <zlib.h>

#include "platform/devices/driver_requests.h"
#include "platform/system/file_replace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace velmarin {
namespace {

const char* KindWord(TSessionRecord::TKind kind) {
  switch (kind) {
    case TSessionRecord::TKind::List: return "list";
    case TSessionRecord::TKind::Open: return "open";
    case TSessionRecord::TKind::Close: return "close";
    case TSessionRecord::TKind::IoControl: return "ioctl";
    case TSessionRecord::TKind::Wait: return "wait";
    case TSessionRecord::TKind::Time: return "time";
  }
  return "?";
}

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t limit = SIZE_MAX) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

bool ParseOk(const std::string& word, bool& ok) {
  if (word != "ok" && word != "fail") return false;
  ok = word == "ok";
  return true;
}

}  // namespace

bool OutputCarriesData(std::uint32_t code) { return (code & 3) == kMethodInDirect || code == kIoctlVendorRequest; }

std::string TSessionRecord::Text() const {
  std::ostringstream line;
  line << KindWord(Kind) << ' ' << TimeNs;
  switch (Kind) {
    case TKind::List:
      line << ' ' << ClassText << ' ' << (Ok ? "ok" : "fail") << ' ' << Error << ' ' << Paths.size();
      for (const std::string& path : Paths) line << "\npath " << path;
      break;
    case TKind::Open: line << ' ' << Handle << ' ' << Error << ' ' << Path; break;
    case TKind::Close: line << ' ' << Handle; break;
    case TKind::IoControl:
      line << ' ' << Handle << ' ' << Hex32(Code) << ' ' << Hex(Input) << ' ' << OutputSize << ' '
           << Hex(OutputBefore) << ' ' << (Ok ? "ok" : "fail") << ' ' << Error << ' ' << Returned << ' '
           << Hex(OutputAfter);
      break;
    case TKind::Wait: line << ' ' << Milliseconds; break;
    case TKind::Time: line << ' ' << Counter; break;
  }
  line << '\n';
  return line.str();
}

std::string TSessionRecord::Describe() const {
  switch (Kind) {
    case TKind::List: return "the device list of class " + ClassText;
    case TKind::Open: return "an open of " + Path;
    case TKind::Close: return "a close of handle " + std::to_string(Handle);
    case TKind::IoControl:
      return "request " + Hex32(Code) + " on handle " + std::to_string(Handle) + " with input " + Hex(Input, 16) +
             ", " + std::to_string(OutputSize) + " output bytes " + Hex(OutputBefore, 16);
    case TKind::Wait: return "a wait of " + std::to_string(Milliseconds) + " ms";
    case TKind::Time: return "a read of the clock";
  }
  return "?";
}

TSessionWriter::TSessionWriter(const std::string& file, const std::string& program) : file_(file) {
  // Whether the file can be written is found out now, not after the run; the
  // header is in the file from the start.
  out_ = std::fopen(file.c_str(), "wb");
  if (out_ == nullptr) {
    error_ = "cannot write the recording " + file;
    return;
  }
  Append(std::string(kSessionFormatLine) + "\nprogram " + program + "\n", true);
}

TSessionWriter::~TSessionWriter() { Close(); }

void TSessionWriter::Write(const TSessionRecord& record) {
  lastTimeNs_ = record.TimeNs;
  // A long wait is where a user gives up and ends the program: what came
  // before it is in the file first.
  Append(record.Text(), record.Kind == TSessionRecord::TKind::Wait && record.Milliseconds >= kFlushMs);
}

void TSessionWriter::NoteClock(std::int64_t frequency) { Append("clock " + std::to_string(frequency) + "\n", true); }

void TSessionWriter::NotePress(std::uint64_t timeNs, const TRecordedPress& press) {
  lastTimeNs_ = timeNs;
  Append("press " + std::to_string(timeNs) + " " + press.Board + " " + (press.Steps.empty() ? "-" : press.Steps) + " " +
             (press.Verify ? "1" : "0") + "\n",
         true);
}

void TSessionWriter::NoteAnswer(std::uint64_t timeNs, const TRecordedAnswer& answer) {
  lastTimeNs_ = timeNs;
  Append("answer " + std::to_string(timeNs) + " " + answer.Question + " " + std::to_string(answer.Value) + "\n", true);
}

void TSessionWriter::Append(const std::string& text, bool flushNow) {
  if (!error_.empty() || closed_) return;
  if (gz_ == nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
      error_ = "cannot write the recording " + file_;
      return;
    }
    plain_ += text;
    if (plain_.size() > kCompressAbove && !SwitchToCompressed()) return;
  } else if (gzwrite(static_cast<gzFile>(gz_), text.data(), static_cast<unsigned>(text.size())) <= 0) {
    error_ = "cannot write the recording " + file_;
    return;
  }
  const std::uint64_t now = SteadyMs();
  if (flushNow || now - lastFlushMs_ >= kFlushMs) {
    lastFlushMs_ = now;
    Flush();
  }
}

void TSessionWriter::Flush() {
  if (!error_.empty()) return;
  // A sync flush ends the compressed stream's block on a byte boundary: a
  // reader gets every line up to here even if nothing more ever comes.
  const bool flushed = gz_ != nullptr ? gzflush(static_cast<gzFile>(gz_), Z_SYNC_FLUSH) == Z_OK
                                      : std::fflush(out_) == 0;
  if (!flushed) error_ = "cannot write the recording " + file_;
}

bool TSessionWriter::SwitchToCompressed() {
  // The compressed copy is made beside the plain file and renamed over it, so
  // the file is whole, plain or compressed, at every moment.
  // The compressed stream then goes on as a second member appended to that
  // file (a reader takes the members one after the other): Windows moves no
  // file that is open.
  const std::string partial = file_ + ".partial";
  gzFile gz = gzopen(partial.c_str(), "wb6");
  bool written = gz != nullptr && gzwrite(gz, plain_.data(), static_cast<unsigned>(plain_.size())) > 0;
  if (gz != nullptr) written = gzclose(gz) == Z_OK && written;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!written || !closed || !PutFileInPlace(partial, file_)) {
    std::remove(partial.c_str());
    error_ = "cannot write the recording " + file_;
    return false;
  }
  gz = gzopen(file_.c_str(), "ab6");
  if (gz == nullptr) {
    error_ = "cannot write the recording " + file_;
    return false;
  }
  gz_ = gz;
  plain_.clear();
  plain_.shrink_to_fit();
  return true;
}

void TSessionWriter::Close() {
  if (closed_) return;
  Append("end " + std::to_string(lastTimeNs_) + "\n");
  closed_ = true;
  if (gz_ != nullptr) {
    if (gzclose(static_cast<gzFile>(gz_)) != Z_OK && error_.empty()) error_ = "cannot write the recording " + file_;
    gz_ = nullptr;
  }
  if (out_ != nullptr) {
    if (std::fclose(out_) != 0 && error_.empty()) error_ = "cannot write the recording " + file_;
    out_ = nullptr;
  }
}

TSession ReadSession(const std::string& file, std::size_t maxBytes) {
  TSession session;
  // gzread reads plain text as it is.
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr) {
    session.Error = "cannot read the recording " + file;
    return session;
  }
  std::string text;
  char chunk[65536];
  int count = 0;
  while ((count = gzread(in, chunk, sizeof chunk)) > 0) {
    if (text.size() + static_cast<std::size_t>(count) > maxBytes) {
      gzclose(in);
      session.Error = "the recording " + file + " unpacks to more than " + std::to_string(maxBytes) +
                      " bytes: it is no recording of a run";
      return session;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  int state = Z_OK;
  if (count < 0) gzerror(in, &state);
  gzclose(in);
  // A compressed stream that stops short is a recording whose run was cut
  // off: what came before the cut is read. Anything else is damage.
  if (count < 0 && state != Z_BUF_ERROR) {
    session.Error = "the recording " + file + " is damaged";
    return session;
  }
  // Line ends of either kind: a recording may have passed through a Windows editor.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // A last line without its end was being written when the run was cut off.
  if (!text.empty() && text.back() != '\n') text.erase(text.rfind('\n') + 1);
  bool ended = false;
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  auto fail = [&](const std::string& why) {
    session.Error = "the recording " + file + ", line " + std::to_string(number) + ": " + why;
    session.Records.clear();
    return session;
  };
  if (!std::getline(lines, line) || (line != kSessionFormatLine && line != kSessionFormatLineVersion1)) {
    number = 1;
    return fail("not a recording of this program's format (\"" + std::string(kSessionFormatLine) + "\")");
  }
  const bool version1 = line == kSessionFormatLineVersion1;
  number = 1;
  std::size_t pathsDue = 0;  // path lines the last device list announced and has not had yet
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (ended) return fail("a line after the end");
    if (kind != "path" && pathsDue > 0) return fail("a device list with fewer paths than it announced");
    if (kind == "program") {
      std::getline(words >> std::ws, session.Program);
      continue;
    }
    if (kind == "clock") {
      if (!(words >> session.Frequency) || session.Frequency <= 0) return fail("a clock without its frequency");
      continue;
    }
    if (kind == "path") {
      if (session.Records.empty() || session.Records.back().Kind != TSessionRecord::TKind::List) {
        return fail("a path outside a device list");
      }
      if (pathsDue == 0) return fail("a device list with more paths than it announced");
      --pathsDue;
      std::string path;
      std::getline(words >> std::ws, path);
      session.Records.back().Paths.push_back(path);
      continue;
    }
    TSessionRecord record;
    if (!(words >> record.TimeNs)) return fail("no time");
    if (kind == "end") {
      ended = true;
      continue;
    }
    if (kind == "press") {
      TRecordedPress press;
      std::string verify;
      if (!(words >> press.Board >> press.Steps >> verify) || (verify != "0" && verify != "1")) {
        return fail("a press that cannot be read");
      }
      press.Verify = verify == "1";
      session.Presses.push_back(press);
      continue;
    }
    if (kind == "answer") {
      TRecordedAnswer answer;
      if (!(words >> answer.Question >> answer.Value)) return fail("an answer that cannot be read");
      session.Answers.push_back(answer);
      continue;
    }
    bool good = true;
    if (kind == "list") {
      record.Kind = TSessionRecord::TKind::List;
      std::string ok;
      std::size_t paths = 0;
      good = static_cast<bool>(words >> record.ClassText >> ok >> record.Error >> paths) && ParseOk(ok, record.Ok);
      pathsDue = paths;
    } else if (kind == "open") {
      record.Kind = TSessionRecord::TKind::Open;
      good = static_cast<bool>(words >> record.Handle >> record.Error);
      std::getline(words >> std::ws, record.Path);
    } else if (kind == "close") {
      record.Kind = TSessionRecord::TKind::Close;
      good = static_cast<bool>(words >> record.Handle);
    } else if (kind == "ioctl") {
      record.Kind = TSessionRecord::TKind::IoControl;
      std::string code, input, before, ok, after;
      good = static_cast<bool>(words >> record.Handle >> code >> input >> record.OutputSize >> before >> ok >>
                               record.Error >> record.Returned >> after) &&
             ParseOk(ok, record.Ok) && ParseHexBytes(input, record.Input) &&
             ParseHexBytes(before, record.OutputBefore) && ParseHexBytes(after, record.OutputAfter);
      if (good) {
        char* end = nullptr;
        record.Code = static_cast<std::uint32_t>(std::strtoul(code.c_str(), &end, 16));
        good = end != nullptr && *end == '\0' && !code.empty();
      }
      // A byte count past the output buffer would be copied past the program's buffer.
      good = good && record.OutputAfter.size() <= record.OutputSize && record.OutputBefore.size() <= record.OutputSize &&
             record.Returned <= record.OutputSize;
    } else if (kind == "wait") {
      record.Kind = TSessionRecord::TKind::Wait;
      good = static_cast<bool>(words >> record.Milliseconds);
    } else if (kind == "time") {
      record.Kind = TSessionRecord::TKind::Time;
      good = static_cast<bool>(words >> record.Counter);
    } else {
      return fail("unknown request '" + kind + "'");
    }
    if (!good) return fail("a " + kind + " request that cannot be read");
    session.Records.push_back(std::move(record));
  }
  // A recording of the first version has no end line; it was written whole.
  session.EndsEarly = !ended && !version1;
  if (pathsDue > 0) {
    if (!session.EndsEarly) return fail("a device list with fewer paths than it announced");
    session.Records.pop_back();  // the list the cut went through is not what the devices said
  }
  return session;
}

}  // namespace velmarin
