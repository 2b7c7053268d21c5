// File names in any script: a file made through a path is the file that the
// char-based calls find by its name, and the other way round.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/files/utf8_path.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

TEST(Utf8Path, PathsAndNamesReachTheSameFiles) {
  test::TTemporaryFolder folder("utf8-path");
  std::filesystem::create_directories(folder.Path);
  const std::string names[] = {"Prüf Ä", "Straße", "Привет", "你好", "😀 run 1"};
  for (const std::string& name : names) {
    const std::string folderName = Utf8Name(folder.Path) + "/" + name;
    std::filesystem::create_directory(Utf8Path(folderName));
    const std::string file = folderName + "/report " + name + ".json";
    {
      std::ofstream out(Utf8Path(file), std::ios::binary);
      out << name;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr) << "a file made through its path is not found by its name: " << file;
    char text[64] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    EXPECT_EQ(std::string(text, read), name);
    bool listed = false;
    for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(folderName))) {
      listed = listed || Utf8Name(entry.path().filename()) == "report " + name + ".json";
    }
    EXPECT_TRUE(listed) << "the folder lists the file by another name: " << name;
  }
}

}  // namespace
}  // namespace velmarin
