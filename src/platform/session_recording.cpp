#include "platform/session_recording.h"

#include <zlib.h>

#include "platform/driver_requests.h"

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
  }
  return "?";
}

// An empty buffer becomes "-" because the reader splits fields at blanks, and an empty field would
// shift those after it. The limit counts bytes: 20 bytes with a limit of 16 give 32 digits and
// "...", a form for messages that ParseHexBytes refuses.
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

// The reverse of Hex without a limit: "0a1f" gives the bytes 10 and 31. Odd lengths and capital
// digits are refused; on false, bytes may hold the part read before the bad digit.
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

// Leaves ok as it was when the word is neither of the two.
bool ParseOk(const std::string& word, bool& ok) {
  if (word != "ok" && word != "fail") return false;
  ok = word == "ok";
  return true;
}

}  // namespace

// The low two bits of a Windows control code are its transfer method; with direct-in, the buffer
// passed as output is read by the driver. Recording and replay both rely on this test, so a change
// here affects whether existing recordings still match.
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
  }
  return "?";
}

TSessionWriter::TSessionWriter(const std::string& file, const std::string& program) : file_(file) {
  // Whether the file can be written is found out now, not after the run.
  FILE* probe = std::fopen(file.c_str(), "wb");
  if (probe == nullptr) {
    error_ = "cannot write the recording " + file;
    return;
  }
  std::fclose(probe);
  Append(std::string(kSessionFormatLine) + "\nprogram " + program + "\n");
}

// Close does nothing the second time, so an explicit Close beforehand does no harm.
TSessionWriter::~TSessionWriter() { Close(); }

void TSessionWriter::Write(const TSessionRecord& record) { Append(record.Text()); }

void TSessionWriter::Append(const std::string& text) {
  if (!error_.empty() || closed_) return;
  if (gz_ == nullptr) {
    buffer_ += text;
    if (buffer_.size() <= kCompressAbove) return;
    gz_ = gzopen(file_.c_str(), "wb6");
    if (gz_ == nullptr) {
      error_ = "cannot write the recording " + file_;
      return;
    }
    const std::string pending = std::move(buffer_);
    buffer_.clear();
    if (gzwrite(static_cast<gzFile>(gz_), pending.data(), static_cast<unsigned>(pending.size())) <= 0) {
      error_ = "cannot write the recording " + file_;
    }
    return;
  }
  if (gzwrite(static_cast<gzFile>(gz_), text.data(), static_cast<unsigned>(text.size())) <= 0) {
    error_ = "cannot write the recording " + file_;
  }
}

void TSessionWriter::Close() {
  if (closed_) return;
  closed_ = true;
  if (gz_ != nullptr) {
    if (gzclose(static_cast<gzFile>(gz_)) != Z_OK && error_.empty()) error_ = "cannot write the recording " + file_;
    gz_ = nullptr;
    return;
  }
  if (!error_.empty()) return;
  FILE* out = std::fopen(file_.c_str(), "wb");
  if (out == nullptr || std::fwrite(buffer_.data(), 1, buffer_.size(), out) != buffer_.size()) {
    error_ = "cannot write the recording " + file_;
  }
  if (out != nullptr && std::fclose(out) != 0 && error_.empty()) error_ = "cannot write the recording " + file_;
}

TSession ReadSession(const std::string& file) {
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
  while ((count = gzread(in, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
  const bool broken = count < 0;
  gzclose(in);
  if (broken) {
    session.Error = "the recording " + file + " is damaged";
    return session;
  }
  // Line ends of either kind: a recording may have passed through a Windows editor.
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  std::istringstream lines(plain);
  std::string line;
  std::size_t number = 0;
  auto fail = [&](const std::string& why) {
    session.Error = "the recording " + file + ", line " + std::to_string(number) + ": " + why;
    session.Records.clear();
    return session;
  };
  if (!std::getline(lines, line) || line != kSessionFormatLine) {
    number = 1;
    return fail("not a recording of this program's format (\"" + std::string(kSessionFormatLine) + "\")");
  }
  number = 1;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "program") {
      std::getline(words >> std::ws, session.Program);
      continue;
    }
    if (kind == "path") {
      if (session.Records.empty() || session.Records.back().Kind != TSessionRecord::TKind::List) {
        return fail("a path outside a device list");
      }
      std::string path;
      std::getline(words >> std::ws, path);
      session.Records.back().Paths.push_back(path);
      continue;
    }
    TSessionRecord record;
    if (!(words >> record.TimeNs)) return fail("no time");
    bool good = true;
    if (kind == "list") {
      record.Kind = TSessionRecord::TKind::List;
      std::string ok;
      std::size_t paths = 0;
      good = static_cast<bool>(words >> record.ClassText >> ok >> record.Error >> paths) && ParseOk(ok, record.Ok);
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
      good = good && record.OutputAfter.size() <= record.OutputSize && record.OutputBefore.size() <= record.OutputSize;
    } else if (kind == "wait") {
      record.Kind = TSessionRecord::TKind::Wait;
      good = static_cast<bool>(words >> record.Milliseconds);
    } else {
      return fail("unknown request '" + kind + "'");
    }
    if (!good) return fail("a " + kind + " request that cannot be read");
    session.Records.push_back(std::move(record));
  }
  return session;
}

}  // namespace velmarin
