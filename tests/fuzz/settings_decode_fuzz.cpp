// Any settings image and kind code decode without reading outside the image.
#include <cstring>

#include "board/board_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmarin;
  SettingsBlock image{};
  std::memcpy(image.data(), data, std::min(size, image.size()));
  const std::uint32_t kind = size > image.size() ? data[image.size()] : 0;
  TBoardIdentification area;
  DecodeSettings(image, area, kind);
  if (area.ModuleIdent.size() > 20 || area.DateYear.size() > 4 || area.DacTypeText.size() > 10) __builtin_trap();
  FieldText(image.data() + 257, 32);
  return 0;
}
