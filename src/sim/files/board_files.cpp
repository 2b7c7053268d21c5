/*
 * Turns a virtual board into one string, a text header followed by raw memory bytes, and back, and
 * moves that string to and from disk. Saving goes from the board to its text, into a temporary
 * file and then into place; loading reads the whole file, checks it, and only then adds a board to
 * the bus and fills it. Faults travel as returned strings, empty meaning success, and the file's
 * path is put in front of them on the way out.
 */
#include "sim/files/board_files.h"
#include "platform/files/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/files/file_replace.h"
#include "sim/files/save_temporaries.h"
#include "sim/sets/board_sets.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

// Gives 0 both for a board without a device and for an id it does not know, so the parser must
// refuse unknown ids before it relies on this size.
std::size_t EpcsBytesFor(int siliconId) {
  if (siliconId == TEpcsDevice::kEpcs1) return 0x20000;
  if (siliconId == TEpcsDevice::kEpcs4) return 0x80000;
  return 0;
}

}  // namespace

std::string BoardFileFault(const std::string& path, const std::string& fault) {
  return "virtual board file " + path + ": " + fault;
}

std::string BoardFileName(std::size_t index) { return "board" + std::to_string(index) + ".vboard"; }

std::string BoardFileText(TVirtualBoard& board) {
  const std::vector<std::uint8_t>& epcs = board.Epcs.Memory(board.Time().NowNs());
  std::ostringstream header;
  header << kBoardFileMagic << "\n"
         << "version " << kBoardFileVersion << "\n"
         << "name " << board.Name() << "\n"
         << "epcs-id " << int{board.Epcs.SiliconId()} << "\n"
         << "register-framing " << board.HardwareFraming << "\n"
         << "registers";
  // Back to decimal after each value: the sizes that follow go into the same stream, and 65536
  // would otherwise be written as 10000.
  for (std::uint32_t value : board.Registers) header << ' ' << std::hex << value << std::dec;
  header << "\n"
         << "eeprom-bytes " << board.Eeprom.Bytes().size() << "\n"
         << "epcs-bytes " << epcs.size() << "\n\n";
  std::string text = header.str();
  // Appended with explicit lengths, since the memories may hold zero bytes. The EEPROM comes first
  // because the parser splits the data at the EEPROM's size.
  text.append(reinterpret_cast<const char*>(board.Eeprom.Bytes().data()), board.Eeprom.Bytes().size());
  text.append(reinterpret_cast<const char*>(epcs.data()), epcs.size());
  return text;
}

std::uint64_t BoardFileFingerprint(const std::string& text) {
  // What a board keeps when it is powered off: its memories, not the
  // measurement processor's registers. Another program's start-up scan sets
  // registers of every board it opens; were they counted, that program would
  // write back, as it had read them, boards that a run beside it updated.
  constexpr std::string_view kRegisters = "\nregisters";
  const std::size_t from = text.find(kRegisters);
  // The search starts behind the newline that begins the match. Without a complete registers line
  // the result is npos, and the whole text is hashed.
  const std::size_t to = from == std::string::npos ? from : text.find('\n', from + 1);
  // FNV-1a: the boards of one folder are told apart, not guarded against an adversary.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Skips the registers line with its closing newline but hashes the newline before it: "framing
    // 1\nregisters 0 5\neeprom" counts as "framing 1\neeprom".
    if (to != std::string::npos && at > from && at <= to) continue;
    hash = (hash ^ static_cast<unsigned char>(text[at])) * 0x100000001b3u;
  }
  return hash | 1u;  // never 0, which stands for no file
}

namespace {

std::string WriteBoardFile(const std::string& text, const std::string& path) {
  // A temporary name of this program's own: two programs saving the same
  // board at once must not write into one temporary file, and one that a
  // killed program left is known as such.
  const std::string temporary = SaveTemporaryPath(path);
  {
    std::ofstream out(Utf8Path(temporary), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so the one test below covers a failed open, write
    // and flush. The file must also be closed before it is moved into place.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(Utf8Path(temporary), ignored);
      return BoardFileFault(path, "cannot be written");
    }
  }
  if (!PutFileInPlace(temporary, path)) {
    std::error_code ignored;
    fs::remove(Utf8Path(temporary), ignored);
    return BoardFileFault(path, "cannot be replaced");
  }
  return {};
}

}  // namespace

std::string SaveBoardFile(TVirtualBoard& board, const std::string& path) {
  return WriteBoardFile(BoardFileText(board), path);
}

std::string ParseBoardText(const std::string& text, const std::string& path, TBoardFileData& parsed) {
  const std::string fault = BoardTextFault(text, parsed);
  return fault.empty() ? fault : BoardFileFault(path, fault);
}

// On a fault at most the name in `parsed` has been set; the other fields are filled after the last
// check has passed.
std::string BoardTextFault(const std::string& text, TBoardFileData& parsed) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kBoardFileMagic) return "is not a virtual board file";
  int version = 0;
  std::string name;
  // The starting values here and around are ones the checks below refuse, so a key missing from
  // the header ends in a fault and not in a silent default.
  int siliconId = -1;
  int framing = 0;
  std::vector<std::uint32_t> registers;
  long long eepromBytes = -1;
  long long epcsBytes = -1;
  // Unknown keys are skipped. The loop ends at the blank line with the stream still good, or at
  // the end of the text with it failed, which is how a cut header is recognised.
  while (std::getline(in, line) && !line.empty()) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "version") {
      fields >> version;
    } else if (key == "name") {
      fields >> name;
    } else if (key == "epcs-id") {
      fields >> siliconId;
    } else if (key == "register-framing") {
      fields >> framing;
    } else if (key == "registers") {
      std::uint32_t value = 0;
      while (fields >> std::hex >> value) registers.push_back(value);
    } else if (key == "eeprom-bytes") {
      fields >> eepromBytes;
    } else if (key == "epcs-bytes") {
      fields >> epcsBytes;
    }
  }
  if (!in) return "is truncated in its header";
  // The place of a header read whole names the file even when it is not
  // whole otherwise.
  parsed.Name = name;
  // Checked before the other values, so that a file of another version is reported as that and not
  // by some key it happens to write differently.
  if (version != kBoardFileVersion) {
    return "has version " + std::to_string(version) + ", this program reads version " +
           std::to_string(kBoardFileVersion);
  }
  if (name.empty()) return "names no board";
  if (siliconId != TEpcsDevice::kEpcs1 && siliconId != TEpcsDevice::kEpcs4 && siliconId != TEpcsDevice::kNone) {
    return "has an unknown configuration device id " + std::to_string(siliconId);
  }
  if (framing != 1 && framing != 2) return "has no register framing of 1 or 2";
  if (registers.size() != 128) {
    return "holds " + std::to_string(registers.size()) + " register values instead of 128";
  }
  // Both sizes must match exactly before the buffer is allocated, so a negative or huge number in
  // the header never becomes an allocation.
  if (eepromBytes != static_cast<long long>(TVirtualEeprom::kSize)) {
    return "declares " + std::to_string(eepromBytes) + " EEPROM bytes instead of 65536";
  }
  if (epcsBytes != static_cast<long long>(EpcsBytesFor(siliconId))) {
    return "declares " + std::to_string(epcsBytes) + " configuration device bytes, its device holds " +
           std::to_string(EpcsBytesFor(siliconId));
  }
  // For an EPCS1 board this is 65536 + 131072 = 196608 bytes, read in one go and split afterwards.
  std::vector<char> data(static_cast<std::size_t>(eepromBytes + epcsBytes));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got != data.size()) {
    return "is truncated: " + std::to_string(got) + " of " + std::to_string(data.size()) + " data bytes";
  }
  if (in.peek() != std::char_traits<char>::eof()) return "is longer than its header says";

  parsed.EpcsSiliconId = static_cast<std::uint8_t>(siliconId);
  parsed.HardwareFraming = framing;
  for (std::size_t i = 0; i < 128; ++i) parsed.Registers[i] = registers[i];
  parsed.Eeprom.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(eepromBytes));
  parsed.Epcs.assign(data.begin() + static_cast<std::ptrdiff_t>(eepromBytes), data.end());
  return {};
}

// std::copy does not resize its target, so the board's memories must already be at least as large
// as the parsed ones. Name and device id are not applied here; they are settled when the board is
// added.
void PutBoardFileData(const TBoardFileData& parsed, TVirtualBoard& board) {
  std::copy(parsed.Eeprom.begin(), parsed.Eeprom.end(), board.Eeprom.Bytes().begin());
  std::copy(parsed.Epcs.begin(), parsed.Epcs.end(), board.Epcs.RawMemory().begin());
  board.Registers = parsed.Registers;
  board.HardwareFraming = parsed.HardwareFraming;
}

std::string PlugBoardFromText(const std::string& text, const std::string& path, TVirtualBus& bus) {
  TBoardFileData parsed;
  // Parsing comes before the bus is touched, so a faulty text leaves no half-made board behind.
  if (std::string fault = ParseBoardText(text, path, parsed); !fault.empty()) return fault;
  TVirtualBoardSpec spec;
  spec.Name = parsed.Name;
  spec.EpcsSiliconId = parsed.EpcsSiliconId;
  TVirtualBoard& board = bus.AddBoard(spec);
  // The memories must be filled before the power-up, which works from the EEPROM's contents.
  PutBoardFileData(parsed, board);
  board.PowerUp();  // a program start is a power cycle for the virtual boards
  return {};
}

std::string ReadBoardFileText(const std::string& path, std::string& text) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return BoardFileFault(path, "is missing or cannot be read");
  std::ostringstream read;
  // An empty file yields an empty text and no fault here; the parser then refuses it for its
  // missing first line.
  read << in.rdbuf();
  if (in.bad()) return BoardFileFault(path, "cannot be read");
  text = read.str();
  return {};
}

std::string LoadBoardFile(const std::string& path, TVirtualBus& bus) {
  std::string text;
  if (std::string fault = ReadBoardFileText(path, text); !fault.empty()) return fault;
  return PlugBoardFromText(text, path, bus);
}

bool IsBoardFileName(const std::string& name, std::size_t* number) {
  constexpr std::string_view kStem = "board";
  constexpr std::string_view kEnd = ".vboard";
  // With "<=" at least one character must stand between stem and ending: "board.vboard" has 12 and
  // fails, "board0.vboard" has 13 and goes on.
  if (name.size() <= kStem.size() + kEnd.size() || name.rfind(kStem, 0) != 0 ||
      name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return false;
  }
  // For "board12.vboard" this takes 14 - 5 - 7 = 2 characters from position 5: "12".
  const std::string digits = name.substr(kStem.size(), name.size() - kStem.size() - kEnd.size());
  // One spelling a number: board1.vboard, never board01.vboard beside it.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
      (digits.size() > 1 && digits[0] == '0')) {
    return false;
  }
  // One to three digits are certain here, so stoul can neither throw nor overflow. When the name
  // is refused, `number` keeps its old value.
  if (number != nullptr) *number = std::stoul(digits);
  return true;
}

// Lets a caller that already made the text for its fingerprint write those very bytes, so that
// fingerprint and file agree.
std::string WriteBoardFileText(const std::string& text, const std::string& path) { return WriteBoardFile(text, path); }

}  // namespace velmarin::sim
