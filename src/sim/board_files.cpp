/*
 * Keeps virtual boards in numbered files: a text header, then the raw EEPROM and configuration
 * device bytes. OpenBoardFolder loads the files through LoadBoardText, which checks the text, adds
 * a board to the bus and powers it up; a folder without board files gets a board set instead. It
 * can note a fingerprint for each file, and SaveBoardFolder compares those with the boards'
 * present text to write just what changed. Functions that can fail return a message, and an empty
 * string means success.
 */
#include "sim/board_files.h"
#include "platform/system/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "platform/system/file_replace.h"
#include "sim/board_sets.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

// 0x20000 is 131072 bytes and 0x80000 is 524288. Another id gives 0, so a file for a board without
// a device must declare and carry no configuration bytes.
std::size_t EpcsBytesFor(int siliconId) {
  if (siliconId == TEpcsDevice::kEpcs1) return 0x20000;
  if (siliconId == TEpcsDevice::kEpcs4) return 0x80000;
  return 0;
}

std::string Fault(const std::string& path, const std::string& what) {
  return "virtual board file " + path + ": " + what;
}

}  // namespace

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
  // std::hex sticks to the stream, so std::dec is restored after each value. Otherwise the EEPROM
  // size would print as 10000 instead of 65536, and LoadBoardText, reading decimal, would refuse
  // it.
  for (std::uint32_t value : board.Registers) header << ' ' << std::hex << value << std::dec;
  header << "\n"
         << "eeprom-bytes " << board.Eeprom.Bytes().size() << "\n"
         << "epcs-bytes " << epcs.size() << "\n\n";
  std::string text = header.str();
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
  const std::size_t to = from == std::string::npos ? from : text.find('\n', from + 1);
  // FNV-1a: the boards of one folder are told apart, not guarded against an adversary.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Leaves out the line's text and its closing newline but hashes the newline before it. For the
    // lines a, registers 1 and b, the hash covers a, one newline and b.
    if (to != std::string::npos && at > from && at <= to) continue;
    hash = (hash ^ static_cast<unsigned char>(text[at])) * 0x100000001b3u;
  }
  return hash | 1u;  // never 0, which stands for no file
}

namespace {

// Writes beside the target and then swaps the finished file in, so a failed write leaves the
// earlier board file as it was.
std::string WriteBoardFile(const std::string& text, const std::string& path) {
  // A temporary name of this program's own: two programs saving the same
  // board at once must not write into one temporary file.
  std::random_device random;
  const std::string temporary = path + ".new-" + std::to_string(random()) + std::to_string(random());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the last buffered bytes, so the check has to come after it to catch an error
    // such as a full disk.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(Utf8Path(temporary), ignored);
      return Fault(path, "cannot be written");
    }
  }
  if (!PutFileInPlace(temporary, path)) {
    std::error_code ignored;
    fs::remove(Utf8Path(temporary), ignored);
    return Fault(path, "cannot be replaced");
  }
  return {};
}

}  // namespace

std::string SaveBoardFile(TVirtualBoard& board, const std::string& path) {
  return WriteBoardFile(BoardFileText(board), path);
}

namespace {

// Checks the whole text before AddBoard, so a refused file puts no board on the bus. Header keys
// may come in any order and unknown ones are skipped. A repeated key overrides the earlier value,
// except registers, whose values add up and must come to 128.
std::string LoadBoardText(const std::string& text, const std::string& path, TVirtualBus& bus) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kBoardFileMagic) return Fault(path, "is not a virtual board file");
  int version = 0;
  std::string name;
  int siliconId = -1;
  int framing = 0;
  std::vector<std::uint32_t> registers;
  long long eepromBytes = -1;
  long long epcsBytes = -1;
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
  // Reading the blank line leaves the stream good; it has failed here when the text ran out before
  // that line.
  if (!in) return Fault(path, "is truncated in its header");
  if (version != kBoardFileVersion) {
    return Fault(path, "has version " + std::to_string(version) + ", this program reads version " +
                           std::to_string(kBoardFileVersion));
  }
  if (name.empty()) return Fault(path, "names no board");
  if (siliconId != TEpcsDevice::kEpcs1 && siliconId != TEpcsDevice::kEpcs4 && siliconId != TEpcsDevice::kNone) {
    return Fault(path, "has an unknown configuration device id " + std::to_string(siliconId));
  }
  if (framing != 1 && framing != 2) return Fault(path, "has no register framing of 1 or 2");
  if (registers.size() != 128) {
    return Fault(path, "holds " + std::to_string(registers.size()) + " register values instead of 128");
  }
  if (eepromBytes != static_cast<long long>(TVirtualEeprom::kSize)) {
    return Fault(path, "declares " + std::to_string(eepromBytes) + " EEPROM bytes instead of 65536");
  }
  // The declared size has to be the one the id implies, because the data is split and copied into
  // the device's memory by these numbers. For a kEpcs4 board that is 65536 + 524288 = 589824
  // bytes.
  if (epcsBytes != static_cast<long long>(EpcsBytesFor(siliconId))) {
    return Fault(path, "declares " + std::to_string(epcsBytes) + " configuration device bytes, its device holds " +
                           std::to_string(EpcsBytesFor(siliconId)));
  }
  std::vector<char> data(static_cast<std::size_t>(eepromBytes + epcsBytes));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got != data.size()) {
    return Fault(path, "is truncated: " + std::to_string(got) + " of " + std::to_string(data.size()) + " data bytes");
  }
  if (in.peek() != std::char_traits<char>::eof()) return Fault(path, "is longer than its header says");

  TVirtualBoardSpec spec;
  spec.Name = name;
  spec.EpcsSiliconId = static_cast<std::uint8_t>(siliconId);
  TVirtualBoard& board = bus.AddBoard(spec);
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(eepromBytes), board.Eeprom.Bytes().begin());
  std::copy(data.begin() + static_cast<std::ptrdiff_t>(eepromBytes), data.end(), board.Epcs.RawMemory().begin());
  for (std::size_t i = 0; i < 128; ++i) board.Registers[i] = registers[i];
  board.HardwareFraming = framing;
  // Has to follow the copies: PowerUp boots from EEPROM byte 0 and loads the FPGA from the
  // configuration device. It leaves Registers and HardwareFraming alone, so the values set above
  // stay.
  board.PowerUp();  // a program start is a power cycle for the virtual boards
  return {};
}

}  // namespace

std::string LoadBoardFile(const std::string& path, TVirtualBus& bus) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fault(path, "is missing or cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return LoadBoardText(text.str(), path, bus);
}

std::string OpenBoardFolder(const std::string& folder, const std::string& setName, TVirtualBus& bus,
                            TBoardFolderContents* opened, bool create) {
  std::error_code error;
  // The list stays empty when a board set is plugged in, so the first save with it writes each
  // chosen board.
  if (opened != nullptr) opened->Fingerprints.clear();
  if (!fs::exists(Utf8Path(folder), error)) {
    if (create && !fs::create_directories(Utf8Path(folder), error)) return "virtual board folder " + folder + " cannot be created";
  } else if (!fs::is_directory(Utf8Path(folder), error)) {
    return "virtual board folder " + folder + " is not a folder";
  }
  // The board files present, by index; they must run from board0 without a gap.
  std::size_t highest = 0;
  std::size_t count = 0;
  // With a missing folder and no create, the iterator reports through error and starts at its end,
  // so the count stays 0 and the board set is used.
  for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(folder), error)) {
    const std::string name = Utf8Name(entry.path().filename());
    if (name.size() <= 11 || name.rfind("board", 0) != 0 || name.substr(name.size() - 7) != ".vboard") continue;
    // board12.vboard has 14 characters: 5 for board, 7 for .vboard, which leaves 2 digits. Three
    // digits at most keep the index below 1000 and stoul within range.
    const std::string digits = name.substr(5, name.size() - 12);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max<std::size_t>(highest, std::stoul(digits));
    ++count;
  }
  if (count == 0) {
    // setName counts just here: when board files exist they decide the boards and the name is not
    // looked at.
    const TBoardSet* set = FindBoardSet(setName.empty() ? kDefaultBoardSet : setName);
    if (set == nullptr) return "unknown virtual board set '" + setName + "'";
    PlugBoardSet(bus, *set);
    return {};
  }
  // Index order lines each fingerprint up with its file number, which is how SaveBoardFolder looks
  // it up. A fault ends the loop with the earlier boards already on the bus.
  for (std::size_t index = 0; index <= highest; ++index) {
    const fs::path path = Utf8Path(folder) / BoardFileName(index);
    if (!fs::exists(path, error)) {
      return Fault(Utf8Name(path), "is missing (" + BoardFileName(highest) + " is there)");
    }
    // What the file held is noted from the same bytes the board is loaded
    // from: a file replaced in between would otherwise pass as unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fault(Utf8Name(path), "is missing or cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string fault = LoadBoardText(text.str(), Utf8Name(path), bus);
    if (!fault.empty()) return fault;
    if (opened != nullptr) opened->Fingerprints.push_back(BoardFileFingerprint(text.str()));
  }
  return {};
}

std::string SaveBoardFolder(const std::string& folder, TVirtualBus& bus, const std::vector<std::string>& places,
                            TBoardFolderContents* opened) {
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const std::vector<TVirtualBoard*> boards = bus.Boards();
  for (std::size_t index = 0; index < boards.size(); ++index) {
    // An empty list selects each board. Just the board's name is lowered, so places must hold
    // lowercase names. A skipped board still uses up its index, so the others keep their file
    // numbers.
    if (!places.empty() && std::find(places.begin(), places.end(), lower(boards[index]->Name())) == places.end()) {
      continue;
    }
    const std::string text = BoardFileText(*boards[index]);
    const std::uint64_t fingerprint = BoardFileFingerprint(text);
    if (opened != nullptr && index < opened->Fingerprints.size() && opened->Fingerprints[index] == fingerprint) {
      continue;  // unchanged: the file is left to whoever changed it since
    }
    const std::string fault = WriteBoardFile(text, Utf8Name(Utf8Path(folder) / BoardFileName(index)));
    if (!fault.empty()) return fault;
    // Noted after the write succeeded, so a failed save is tried again next time. Saving just
    // board 2 into an empty list gives 0, 0 and its fingerprint; no text has the fingerprint 0, so
    // boards 0 and 1 are still written once they are chosen.
    if (opened != nullptr) {
      if (opened->Fingerprints.size() <= index) opened->Fingerprints.resize(index + 1, 0);
      opened->Fingerprints[index] = fingerprint;
    }
  }
  return {};
}

}  // namespace velmarin::sim
