/*
 * Keeps one record per board pass, either as a JSON line appended to a file or as a system journal
 * entry. PassLogValue builds the object both forms share out of the board's report entry, and
 * LogPass picks the destination by the log's name. CheckPassLogWritable makes the same choice
 * beforehand. Failures travel as text for the user, an empty string meaning success.
 */
#include "outputs/pass_log.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "outputs/pass_journal.h"
#include "outputs/run_report.h"
#include "images/image_catalogue.h"
#include "platform/files/file_append.h"
#include "platform/files/utf8_path.h"
#include "platform/journal/system_journal.h"

namespace velmarin {
namespace {

using nlohmann::json;

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Table-driven CRC-32, one byte at a time with the lowest bit first. The table is built on the
// first call and shared by later ones; initialising a function's static is thread-safe in C++.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t value = n;
      // Eight shifts, one for each bit of the index; 0xEDB88320 is the CRC-32 polynomial in
      // reflected bit order, which is why the shift goes right.
      for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      entries[n] = value;
    }
    return entries;
  }();
  // The register starts with all bits set and is inverted at the end, as the standard CRC-32
  // requires; for no data the two cancel out and the result is 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::string FpgaImageChecksum(const std::string& imageName) {
  for (int id = 0; id < kFpgaImageCount; ++id) {
    const TFpgaImage& image = FpgaImage(static_cast<TFpgaImageId>(id));
    // An entry without data is passed over, not taken as the answer, so the search goes on to the
    // remaining ids.
    if (image.Constant != imageName || image.Data == nullptr) continue;
    // Eight digits and the terminating zero; %08x pads with zeros, so a checksum of 0x1a2b reads
    // 00001a2b.
    char text[9];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(Crc32(image.Data, static_cast<std::size_t>(image.Size))));
    return text;
  }
  return {};
}

json PassLogValue(const TBoardPassRecord& pass, const std::string& program, const std::string& host) {
  // The board's entry of the run report, without the run's log lines, and
  // what a trace read later needs besides: when, how long, which image by its
  // data, and which program on which machine.
  json line = BoardReportJson(pass);
  line.erase("log");
  line["started"] = TextOrNull(pass.Started);
  line["ended"] = TextOrNull(pass.Ended);
  line["duration_ms"] = pass.DurationMs;
  // Null both when the pass names no image the catalogue holds and when that image has no data, as
  // the checksum is empty for either.
  line["fpga_image_crc32"] = TextOrNull(FpgaImageChecksum(pass.FpgaImageWritten));
  line["program"] = program;
  line["host"] = TextOrNull(host);
  return line;
}

std::string PassLogLine(const TBoardPassRecord& pass, const std::string& program, const std::string& host) {
  // One line: dump() without indent never breaks one, and bytes of a
  // board's settings that are not text are replaced, never a lost line.
  return PassLogValue(pass, program, host).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool LogsToJournal(const std::string& log) { return log == kJournalLog; }

std::string CheckPassLogWritable(const std::string& file) {
  // The same refusal as a file's: "cannot write the log journal: ...".
  if (LogsToJournal(file)) {
    if (const std::string problem = CheckSystemJournal(); !problem.empty()) {
      return "cannot write the log " + file + ": " + problem;
    }
    return {};
  }
  // With an error code passed in, the filesystem queries below answer false on failure instead of
  // throwing.
  std::error_code error;
  const std::filesystem::path path = Utf8Path(file);
  if (file.empty() || std::filesystem::is_directory(path, error)) {
    return "cannot write the log " + file + ": it is a folder";
  }
  // A bare name such as pass.log has no parent path, so the current folder is checked instead.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, error)) {
    return "cannot write the log " + file + ": its folder does not exist";
  }
  // A file made read-only on purpose stays so, even for root.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  constexpr auto kWrite = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                          std::filesystem::perms::others_write;
  // Refused only when no write bit is set at all: mode 0444 is, 0644 is not. A file that does not
  // exist yet is not a regular file here and goes on to the append check.
  if (std::filesystem::is_regular_file(status) && (status.permissions() & kWrite) == std::filesystem::perms::none) {
    return "cannot write the log " + file + ": it is read-only";
  }
  if (const std::string problem = CheckAppendable(file); !problem.empty()) {
    return "cannot write the log " + file + ": " + problem;
  }
  return {};
}

std::string AppendPassLog(const std::string& file, const std::string& line) {
  if (const std::string problem = AppendToFile(file, line); !problem.empty()) {
    return "the log " + file + " could not be written: " + problem;
  }
  return {};
}

std::string LogPass(const std::string& log, const TBoardPassRecord& pass, const std::string& program,
                    const std::string& host) {
  if (!LogsToJournal(log)) return AppendPassLog(log, PassLogLine(pass, program, host));
  if (const std::string problem = SendToSystemJournal(PassJournalEntry(pass, program, host)); !problem.empty()) {
    return "the log " + log + " could not be written: " + problem;
  }
  return {};
}

}  // namespace velmarin
