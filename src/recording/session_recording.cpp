#include "recording/session_recording.h"
#include "platform/files/utf8_path.h"

#include <zlib.h>

#include "platform/devices/driver_requests.h"
#include "platform/files/held_file.h"
#include "platform/files/open_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    case TSessionRecord::TKind::Present: return "present";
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
    case TKind::Present:
      line << ' ' << ClassText << ' ' << Paths.size();
      for (const std::string& path : Paths) line << "\npath " << path;
      break;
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
    case TKind::Present: return "a look at the devices of class " + ClassText;
  }
  return "?";
}

TSessionWriter::TSessionWriter(const std::string& file, const std::string& program, const std::string& front)
    : file_(file) {
  // Everything the recording will need is found out now, before any board is
  // touched: the file itself, held against other runs, and the compressed
  // copy made beside it once the recording grows.
  // The file is emptied only once it is held: a run refused here leaves the
  // other run's recording as it is.
  std::error_code ignored;
  if (std::filesystem::is_directory(Utf8Path(file), ignored)) {
    error_ = "cannot write the recording " + file + ": it is a folder";
    return;
  }
  const bool existed = std::filesystem::exists(Utf8Path(file), ignored);
  out_ = OpenFile(file, "ab");
  if (out_ == nullptr) {
    error_ = "cannot write the recording " + file;
    return;
  }
  // A run refused for its compressed copy leaves no empty recording behind.
  auto refuse = [&](const std::string& why) {
    std::fclose(out_);
    out_ = nullptr;
    if (!existed) std::remove(file.c_str());
    error_ = why;
  };
  if (!HoldFileExclusively(out_)) {
    std::fclose(out_);
    out_ = nullptr;
    error_ = "the recording " + file + " is being written by another run; give this run a file of its own";
    return;
  }
  const std::string partial = file + ".partial";
  if (std::filesystem::is_directory(Utf8Path(partial), ignored)) {
    refuse("cannot write the recording " + file + ": " + partial + ", where its compressed copy is made, is a folder");
    return;
  }
  // A stale copy is what a killed run left; only the run holding the file makes one.
  std::FILE* probe = OpenFile(partial, "wb");
  if (probe == nullptr) {
    refuse("cannot write the recording " + file + ": its compressed copy " + partial + " cannot be made there");
    return;
  }
  std::fclose(probe);
  std::remove(partial.c_str());
  std::filesystem::resize_file(Utf8Path(file), 0, ignored);
  if (ignored || std::ftell(out_) < 0) {
    error_ = "cannot write the recording " + file;
    return;
  }
  Append(std::string(kSessionFormatLine) + "\nprogram " + program + "\nfront " + front + "\n", true);
  flusher_ = std::thread([this] { FlushEvery(); });
}

TSessionWriter::~TSessionWriter() { Close(); }

std::string TSessionWriter::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void TSessionWriter::Write(const TSessionRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastTimeNs_ = record.TimeNs;
  // A long wait is where a user gives up and ends the program: what came
  // before it is in the file first.
  Append(record.Text(), record.Kind == TSessionRecord::TKind::Wait && record.Milliseconds >= kFlushMs);
}

void TSessionWriter::NoteClock(std::int64_t frequency) {
  std::lock_guard<std::mutex> lock(mutex_);
  Append("clock " + std::to_string(frequency) + "\n", true);
}

void TSessionWriter::NotePress(std::uint64_t timeNs, const TRecordedPress& press) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastTimeNs_ = timeNs;
  Append("press " + std::to_string(timeNs) + " " + press.Board + " " + (press.Steps.empty() ? "-" : press.Steps) + " " +
             (press.Verify ? "1" : "0") + (press.SkipUnchanged ? " 1" : "") + "\n",
         true);
}

void TSessionWriter::NoteAnswer(std::uint64_t timeNs, const TRecordedAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastTimeNs_ = timeNs;
  Append("answer " + std::to_string(timeNs) + " " + answer.Question + " " + std::to_string(answer.Value) + "\n", true);
}

void TSessionWriter::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_) FlushHeld();
}

void TSessionWriter::Append(const std::string& text, bool flushNow) {
  if (!error_.empty() || closed_ || out_ == nullptr) return;
  if (deflate_ == nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
      error_ = "cannot write the recording " + file_;
      return;
    }
    plain_ += text;
    pending_ = true;
    if (plain_.size() > kCompressAbove && !SwitchToCompressed()) return;
  } else if (!Deflate(text.data(), text.size(), Z_NO_FLUSH)) {
    error_ = "cannot write the recording " + file_;
    return;
  }
  pending_ = true;
  if (flushNow || SteadyMs() - lastFlushMs_ >= kFlushMs) FlushHeld();
}

// Called with the mutex held.
void TSessionWriter::FlushHeld() {
  lastFlushMs_ = SteadyMs();
  pending_ = false;
  if (!error_.empty() || out_ == nullptr) return;
  // A sync flush ends the compressed stream's block on a byte boundary: a
  // reader gets every line up to here even if nothing more ever comes.
  const bool flushed = (deflate_ == nullptr || Deflate(nullptr, 0, Z_SYNC_FLUSH)) && std::fflush(out_) == 0;
  if (!flushed) error_ = "cannot write the recording " + file_;
}

void TSessionWriter::FlushEvery() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Half the bound between looks: a line is never older than the bound when
  // it reaches the file.
  while (!stopFlusher_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kFlushMs / 2));
    if (!stopFlusher_ && pending_) FlushHeld();
  }
}

bool TSessionWriter::Deflate(const char* data, std::size_t size, int mode) {
  auto* stream = static_cast<z_stream*>(deflate_);
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream->avail_in = static_cast<uInt>(size);
  unsigned char chunk[16384];
  int result = Z_OK;
  do {
    stream->next_out = chunk;
    stream->avail_out = sizeof chunk;
    result = deflate(stream, mode);
    if (result == Z_STREAM_ERROR) return false;
    const std::size_t produced = sizeof chunk - stream->avail_out;
    if (produced > 0 && std::fwrite(chunk, 1, produced, out_) != produced) return false;
  } while (stream->avail_out == 0 || (mode == Z_FINISH && result != Z_STREAM_END));
  return true;
}

bool TSessionWriter::SwitchToCompressed() {
  // The compressed copy is made beside the plain file and put in its place, so
  // the file is whole, plain or compressed, at every moment. The copy is
  // held before it takes the file's name, so no other run can take the name
  // in between. The compressed stream then goes on as a second member in the
  // same file (a reader takes the members one after the other).
  const std::string partial = file_ + ".partial";
  std::FILE* copy = OpenFile(partial, "wb");
  auto fail = [&] {
    if (copy != nullptr) std::fclose(copy);
    std::remove(partial.c_str());
    error_ = "cannot write the recording " + file_;
    return false;
  };
  if (copy == nullptr || !HoldFileExclusively(copy)) return fail();
  auto* stream = new z_stream{};
  if (deflateInit2(stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete stream;
    return fail();
  }
  deflate_ = stream;
  std::swap(out_, copy);  // the first member goes into the copy
  const bool written = Deflate(plain_.data(), plain_.size(), Z_FINISH) && std::fflush(out_) == 0;
  std::swap(out_, copy);
  deflateReset(stream);
  if (!written) return fail();
  if (!PutHeldFileInPlace(copy, partial, out_, file_)) {
    std::remove(partial.c_str());
    error_ = "cannot write the recording " + file_ + ": another run took it while it was being compressed";
    return false;
  }
  plain_.clear();
  plain_.shrink_to_fit();
  return true;
}

void TSessionWriter::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    stopFlusher_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  Append("end " + std::to_string(lastTimeNs_) + "\n");
  closed_ = true;
  if (deflate_ != nullptr) {
    auto* stream = static_cast<z_stream*>(deflate_);
    if (out_ != nullptr && error_.empty() && !Deflate(nullptr, 0, Z_FINISH)) {
      error_ = "cannot write the recording " + file_;
    }
    deflateEnd(stream);
    delete stream;
    deflate_ = nullptr;
  }
  if (out_ != nullptr) {
    if (std::fclose(out_) != 0 && error_.empty()) error_ = "cannot write the recording " + file_;
    out_ = nullptr;
  }
}

namespace {

// The text of a recording file: plain, or gzip members one after the other.
// A member cut short at the end of the file is a run cut off, and gives what
// it holds up to the cut; bytes after a member that do not begin a member,
// or a member whose data or check is wrong, are damage.
std::string Unpack(const std::string& file, std::size_t maxBytes, std::string& error) {
  std::string text;
  std::FILE* in = OpenFile(file, "rb");
  if (in == nullptr) {
    error = "cannot read the recording " + file;
    return text;
  }
  std::vector<unsigned char> chunk(65536);
  std::size_t count = std::fread(chunk.data(), 1, chunk.size(), in);
  const bool compressed = count >= 2 && chunk[0] == 0x1F && chunk[1] == 0x8B;
  auto tooLarge = [&] {
    error = "the recording " + file + " unpacks to more than " + std::to_string(maxBytes) +
            " bytes: it is no recording of a run";
  };
  if (!compressed) {
    while (count > 0) {
      if (text.size() + count > maxBytes) {
        tooLarge();
        break;
      }
      text.append(reinterpret_cast<const char*>(chunk.data()), count);
      count = std::fread(chunk.data(), 1, chunk.size(), in);
    }
    std::fclose(in);
    return text;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    std::fclose(in);
    error = "cannot read the recording " + file;
    return text;
  }
  std::vector<unsigned char> out(65536);
  // Every member begins with the gzip magic: bytes after a member that do not
  // are no member cut short, but damage.
  static const unsigned char magic[2] = {0x1F, 0x8B};
  std::size_t magicSeen = 0;
  while (count > 0 && error.empty()) {
    stream.next_in = chunk.data();
    stream.avail_in = static_cast<uInt>(count);
    while (stream.avail_in > 0 && error.empty()) {
      for (std::size_t n = 0; magicSeen < 2 && n < stream.avail_in; ++n, ++magicSeen) {
        if (stream.next_in[n] != magic[magicSeen]) error = "the recording " + file + " is damaged";
      }
      if (!error.empty()) break;
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      const std::size_t produced = out.size() - stream.avail_out;
      if (text.size() + produced > maxBytes) {
        tooLarge();
        break;
      }
      text.append(reinterpret_cast<const char*>(out.data()), produced);
      if (result == Z_STREAM_END) {
        // The next member, if any, begins with the next byte.
        inflateReset(&stream);
        magicSeen = 0;
      } else if (result != Z_OK && !(result == Z_BUF_ERROR && produced == 0 && stream.avail_in == 0)) {
        error = "the recording " + file + " is damaged";
      }
    }
    count = std::fread(chunk.data(), 1, chunk.size(), in);
  }
  // Output the stream still holds back once the file has ended: what a cut
  // member gives up to its cut.
  while (error.empty()) {
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const std::size_t produced = out.size() - stream.avail_out;
    if (text.size() + produced > maxBytes) {
      tooLarge();
      break;
    }
    text.append(reinterpret_cast<const char*>(out.data()), produced);
    if (result == Z_DATA_ERROR) error = "the recording " + file + " is damaged";
    if (produced == 0 || result != Z_OK) break;
  }
  if (std::ferror(in)) error = "cannot read the recording " + file;
  inflateEnd(&stream);
  std::fclose(in);
  return text;
}

// What a record with path lines is called in messages.
std::string PathHolder(const TSession& session) {
  return session.Records.back().Kind == TSessionRecord::TKind::Present ? std::string("a look at the devices")
                                                                        : std::string("a device list");
}

// The words of an ioctl line after its time.
bool ReadIoControlWords(std::istringstream& words, TSessionRecord& record) {
  std::string code, input, before, ok, after;
  bool good = static_cast<bool>(words >> record.Handle >> code >> input >> record.OutputSize >> before >> ok >>
                                record.Error >> record.Returned >> after) &&
              ParseOk(ok, record.Ok) && ParseHexBytes(input, record.Input) &&
              ParseHexBytes(before, record.OutputBefore) && ParseHexBytes(after, record.OutputAfter);
  if (good) {
    char* end = nullptr;
    record.Code = static_cast<std::uint32_t>(std::strtoul(code.c_str(), &end, 16));
    good = end != nullptr && *end == '\0' && !code.empty();
  }
  // A byte count past the output buffer would be copied past the program's buffer.
  return good && record.OutputAfter.size() <= record.OutputSize && record.OutputBefore.size() <= record.OutputSize &&
         record.Returned <= record.OutputSize;
}

enum class TRequestRead { Read, Unreadable, Unknown };

// The words of a request line after its time, into the record; a device
// list or look sets how many path lines it announces.
TRequestRead ReadRequestWords(const std::string& kind, std::istringstream& words, TSessionRecord& record,
                              std::size_t& pathsDue) {
  bool good = true;
  if (kind == "list") {
    record.Kind = TSessionRecord::TKind::List;
    std::string ok;
    std::size_t paths = 0;
    good = static_cast<bool>(words >> record.ClassText >> ok >> record.Error >> paths) && ParseOk(ok, record.Ok);
    pathsDue = paths;
  } else if (kind == "present") {
    record.Kind = TSessionRecord::TKind::Present;
    std::size_t paths = 0;
    good = static_cast<bool>(words >> record.ClassText >> paths);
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
    good = ReadIoControlWords(words, record);
  } else if (kind == "wait") {
    record.Kind = TSessionRecord::TKind::Wait;
    good = static_cast<bool>(words >> record.Milliseconds);
  } else if (kind == "time") {
    record.Kind = TSessionRecord::TKind::Time;
    good = static_cast<bool>(words >> record.Counter);
  } else {
    return TRequestRead::Unknown;
  }
  return good ? TRequestRead::Read : TRequestRead::Unreadable;
}

// The lines of a recording after its format line, one at a time, into the
// session.
class TSessionLines {
 public:
  explicit TSessionLines(TSession& session) : session_(session) {}
  // Empty once the line is read; else why it cannot be.
  std::string Read(const std::string& line);
  bool Ended() const { return ended_; }
  // Path lines the last device list or look announced and has not had yet.
  std::size_t PathsDue() const { return pathsDue_; }

 private:
  std::string ReadPath(std::istringstream& words);
  std::string ReadTimed(const std::string& kind, std::istringstream& words);

  TSession& session_;
  bool ended_ = false;
  std::size_t pathsDue_ = 0;
};

std::string TSessionLines::Read(const std::string& line) {
  std::istringstream words(line);
  std::string kind;
  words >> kind;
  if (ended_) return "a line after the end";
  if (kind != "path" && pathsDue_ > 0) return PathHolder(session_) + " with fewer paths than it announced";
  if (kind == "program") {
    std::getline(words >> std::ws, session_.Program);
    return {};
  }
  if (kind == "front") {
    if (!(words >> session_.Front) || (session_.Front != "window" && session_.Front != "unattended")) {
      return "a front end that is neither window nor unattended";
    }
    return {};
  }
  if (kind == "clock") {
    if (!(words >> session_.Frequency) || session_.Frequency <= 0) return "a clock without its frequency";
    return {};
  }
  if (kind == "path") return ReadPath(words);
  return ReadTimed(kind, words);
}

std::string TSessionLines::ReadPath(std::istringstream& words) {
  if (session_.Records.empty() || (session_.Records.back().Kind != TSessionRecord::TKind::List &&
                                   session_.Records.back().Kind != TSessionRecord::TKind::Present)) {
    return "a path outside a device list";
  }
  if (pathsDue_ == 0) return PathHolder(session_) + " with more paths than it announced";
  --pathsDue_;
  std::string path;
  std::getline(words >> std::ws, path);
  session_.Records.back().Paths.push_back(path);
  return {};
}

// The lines of the run itself, each from its time on: its end, the user's
// choices and the requests.
std::string TSessionLines::ReadTimed(const std::string& kind, std::istringstream& words) {
  TSessionRecord record;
  if (!(words >> record.TimeNs)) return "no time";
  if (kind == "end") {
    ended_ = true;
    return {};
  }
  if (kind == "press") {
    TRecordedPress press;
    std::string verify;
    if (!(words >> press.Board >> press.Steps >> verify) || (verify != "0" && verify != "1")) {
      return "a press that cannot be read";
    }
    press.Verify = verify == "1";
    std::string skip;
    if (words >> skip) {
      if (skip != "0" && skip != "1") return "a press that cannot be read";
      press.SkipUnchanged = skip == "1";
    }
    session_.Presses.push_back(press);
    return {};
  }
  if (kind == "answer") {
    TRecordedAnswer answer;
    if (!(words >> answer.Question >> answer.Value)) return "an answer that cannot be read";
    session_.Answers.push_back(answer);
    return {};
  }
  switch (ReadRequestWords(kind, words, record, pathsDue_)) {
    case TRequestRead::Unknown: return "unknown request '" + kind + "'";
    case TRequestRead::Unreadable: return "a " + kind + " request that cannot be read";
    case TRequestRead::Read: break;
  }
  session_.Records.push_back(std::move(record));
  return {};
}

}  // namespace

TSession ReadSession(const std::string& file, std::size_t maxBytes) {
  TSession session;
  std::string text = Unpack(file, maxBytes, session.Error);
  if (!session.Error.empty()) return session;
  // Line ends of either kind: a recording may have passed through a Windows editor.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // A last line without its end was being written when the run was cut off.
  if (!text.empty() && text.back() != '\n') text.erase(text.rfind('\n') + 1);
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
  session.HoldsChoices = !version1;
  number = 1;
  TSessionLines reader(session);
  while (std::getline(lines, line)) {
    ++number;
    const std::string why = reader.Read(line);
    if (!why.empty()) return fail(why);
  }
  // A recording of the first version has no end line; it was written whole.
  session.EndsEarly = !reader.Ended() && !version1;
  if (reader.PathsDue() > 0) {
    if (!session.EndsEarly) return fail(PathHolder(session) + " with fewer paths than it announced");
    session.Records.pop_back();  // the list the cut went through is not what the devices said
  }
  return session;
}

std::string RecordedFront(const std::string& file) {
  // The header lines come first: a little of the file is enough.
  std::string ignored;
  std::istringstream lines(Unpack(file, std::size_t{1} << 20, ignored));
  std::string line;
  for (int n = 0; n < 4 && std::getline(lines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "front window") return "window";
  }
  return "unattended";
}

}  // namespace velmarin
