// Any loader text is read within its bounds and downloaded run by run into a
// controller without firmware.
#include <string_view>

#include "link/loader_download.h"
#include "support/rigs/sim_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmarin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t position = 0; position < text.size(); position += 13) {
    const std::uint32_t total = RunLength(text, position);
    if (total > 1u << 20) continue;
    std::vector<std::uint8_t> buffer(total);
    DecodeRun(text, position, buffer.data(), total);
  }
  test::TSimRig rig;
  rig.Bus.KeepTranscript = false;
  rig.AddBareController("bare");
  rig.OpenSlot(0);
  DownloadLoader(rig.Link, 0, text, static_cast<std::int32_t>(size));
  return 0;
}
