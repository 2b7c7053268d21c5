#pragma once
#include <cstddef>
#include <cstdint>

namespace velmarin {

// One image as the build embedded it: its bytes run from Begin to End.
struct TEmbeddedImage {
  const char* Constant;
  const std::uint8_t* Begin;
  const std::uint8_t* End;
  const char* Text1;  // FPGA images: the name string; firmware: the log label ("V1")
  const char* Text2;  // firmware: the version label ("0.7.39")
};

extern const TEmbeddedImage kEmbeddedFpgaImages[];
extern const std::size_t kEmbeddedFpgaImageCount;
extern const TEmbeddedImage kEmbeddedControllerFirmware[];
extern const std::size_t kEmbeddedControllerFirmwareCount;
extern const TEmbeddedImage kEmbeddedLoader;

}  // namespace velmarin
