#pragma once
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace velmarin::test {

// A fresh folder under the system's temporary folder, removed with the object.
struct TTemporaryFolder {
  std::filesystem::path Path;
  explicit TTemporaryFolder(const std::string& stem) {
    std::random_device random;
    Path = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(random()) + "-" +
                                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(Path);
  }
  ~TTemporaryFolder() { std::filesystem::remove_all(Path); }
};

}  // namespace velmarin::test
