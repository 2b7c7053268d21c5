#include "sim/files/save_temporaries.h"

#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "platform/files/utf8_path.h"
#include "platform/process/process_id.h"
#include "sim/files/board_files.h"

namespace velmarin::sim {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMark = ".new-";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string SaveTemporaryPath(const std::string& path) {
  // The process id tells a later program whether the saver still runs (no
  // two running programs have one id); the random number after it keeps two
  // saves of one program apart.
  std::random_device random;
  return path + std::string(kMark) + std::to_string(ThisProcessId()) + "-" + std::to_string(random());
}

bool IsSaveTemporaryName(const std::string& name, std::uint64_t* processId) {
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string::npos || !IsBoardFileName(name.substr(0, mark))) return false;
  const std::string_view rest = std::string_view(name).substr(mark + kMark.size());
  const std::size_t dash = rest.find('-');
  const std::string_view id = rest.substr(0, dash);
  // Ids as the systems give them (up to 32 bits); a longer number is no
  // process id, and who made the file cannot be told.
  if (!AllDigits(id) || id.size() > 10 || std::stoull(std::string(id)) > 0xFFFFFFFFu) return false;
  if (dash != std::string_view::npos && !AllDigits(rest.substr(dash + 1))) return false;
  if (processId != nullptr) *processId = std::stoull(std::string(id));
  return true;
}

std::string RemoveStaleSaveTemporaries(const std::string& folder) {
  std::string removed;
  std::error_code error;
  fs::directory_iterator entries(Utf8Path(folder), error);
  if (error) return removed;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = Utf8Name(entry.path().filename());
    std::uint64_t saver = 0;
    if (!IsSaveTemporaryName(name, &saver) || ProcessRuns(saver)) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    if (fs::remove(entry.path(), ignored)) removed += (removed.empty() ? "" : ", ") + name;
  }
  return removed;
}

}  // namespace velmarin::sim
