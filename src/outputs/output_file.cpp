#include "outputs/output_file.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/files/device_name.h"
#include "platform/files/utf8_path.h"

namespace velmarin {

namespace fs = std::filesystem;

std::string OutputTarget(const std::string& file) {
  std::error_code error;
  fs::path path = Utf8Path(file);
  if (!fs::is_symlink(path, error)) return file;
  // Written through to its target, in the target's folder: the link stays.
  // A link may name a file not made yet, or another link.
  for (int hop = 0; hop < 16 && fs::is_symlink(path, error); ++hop) {
    const fs::path next = fs::read_symlink(path, error);
    if (error) return file;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return Utf8Name(path.lexically_normal());
}

std::string CheckOutputFile(const std::string& what, const std::string& file) {
  const std::string refused = "cannot write " + what + " " + file + ": ";
  if (file.empty()) return refused + "no file name";
  // A device takes the file's bytes, however Windows spells its name.
  if (NamesADevice(file)) return refused + "not a plain file";
  const fs::path target = Utf8Path(OutputTarget(file));
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (fs::is_directory(status)) return refused + "it is a folder";
  if (fs::exists(status)) {
    // A device, a pipe or a socket would take the file's place or its bytes.
    if (!fs::is_regular_file(status)) return refused + "not a plain file";
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & kWrite) == fs::perms::none) return refused + "it is read-only";
  }
  // The file is made beside its name and put in place whole: its folder must
  // take a new file.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error)) return refused + "its folder does not exist";
  std::random_device random;
  const fs::path probe = folder / (".velmarin-probe-" + std::to_string(random()));
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return refused + "its folder takes no new file";
  }
  fs::remove(probe, error);
  return {};
}

}  // namespace velmarin
