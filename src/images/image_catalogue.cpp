/*
 * Ties the image bytes embedded by the build to the ids, board families and firmware numbers that
 * callers ask by. Images are matched by the text of their constant, so the order of the embedded
 * lists does not matter. FPGA images go through a table built once, from which a board family's
 * set of up to three slots is filled; controller firmware is searched for anew on each call.
 * Results point into the embedded bytes instead of copying them, and an image the build lacks
 * shows as null data with size 0.
 */
#include "images/image_catalogue.h"

#include <array>

#include "images/embedded_images.h"

namespace velmarin {
namespace {

// Indexed by the value of TFpgaImageId, so both lists must keep the same order: a swapped pair
// would hand a board the other image.
constexpr std::string_view kFpgaConstants[kFpgaImageCount] = {
    "Q4C_C1_REV11_AIO_RPD",
    "Q4C_C2_REV13_AIO_RPD",
    "Q4C_C3_REV15_AIO_RPD",
    "Q4C_C3_REV16_AIO_RPD",
    "RPDFILE_VELMARIN_SIM_ALLINONE_CI",
    "Q4S_C2_REV13_AIO_RPD",
    "Q4S_C3_REV15_AIO_RPD",
    "Q4S_C3_REV16_AIO_RPD",
    "RPDFILE_VELMARIN_DA_CI",
    "RPDFILE_VELMARIN_DA_CII",
    "RPDFILE_VELMARIN_DA_CIII",
    "RPDFILE_VELMARIN_COUNT8_CI",
    "RPDFILE_VELMARIN_COUNT8_CII",
    "RPDFILE_VELMARIN_COUNT8_CIII",
    "RPDFILE_VELMARIN_INKREMENTAL_CI",
    "RPDFILE_VELMARIN_INKREMENTAL_CII",
    "RPDFILE_VELMARIN_INKREMENTAL_CIII",
    "RPDFILE_VELMARIN_PCM_ALLINONE_CII",
    "Q4V_C3_REV16_AIO_RPD",
    "Q4I_C3_REV16_AIO_RPD",
};

constexpr std::string_view kFirmwareConstants[3] = {
    "PONTIX_Firmware_0_7_39",
    "PONTIX_Firmware_0_8_52_SQ",
    "PONTIX_Firmware_0_8_54_SQ",
};

// The three numbers of a version name ("0.8.52sq": 0, 8, 52); a letter
// after them names the image's boot format, not the version.
std::uint32_t ReportedVersionOf(std::string_view name) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t part = 0;
  for (const char c : name) {
    if (c == '.') {
      // A third dot ends the scan before part could index past the array.
      if (++part == 3) break;
    } else if (c >= '0' && c <= '9') {
      // Masking at each digit keeps a number within its byte, so it cannot spill into its
      // neighbour: "300" becomes 44.
      parts[part] = (parts[part] * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFF;
    } else {
      break;
    }
  }
  // "0.8.52sq" stops at the "s" with 0, 8 and 52, which pack to 0x000834.
  return parts[0] << 16 | parts[1] << 8 | parts[2];
}

std::array<TFpgaImage, kFpgaImageCount> BuildFpgaTable() {
  std::array<TFpgaImage, kFpgaImageCount> table;
  for (int i = 0; i < kFpgaImageCount; ++i) {
    // Set before the search, so an entry without embedded bytes still carries its constant.
    table[static_cast<std::size_t>(i)].Constant = kFpgaConstants[i];
    for (std::size_t k = 0; k < kEmbeddedFpgaImageCount; ++k) {
      const TEmbeddedImage& image = kEmbeddedFpgaImages[k];
      // Compares the text, not the pointers, as one side is a string_view.
      if (kFpgaConstants[i] != image.Constant) continue;
      table[static_cast<std::size_t>(i)].Data = image.Begin;
      table[static_cast<std::size_t>(i)].Size = static_cast<std::int32_t>(image.End - image.Begin);
      table[static_cast<std::size_t>(i)].NameString = image.Text1;
    }
  }
  return table;
}

// Without named the file name stays empty, which keeps it out of the log; the image name is filled
// in either way.
TFirmwareFileDescriptor Slot(TFpgaImageId id, bool named) {
  const TFpgaImage& image = FpgaImage(id);
  TFirmwareFileDescriptor slot;
  slot.Data = image.Data;
  slot.Size = image.Data != nullptr ? image.Size : 0;
  if (named) slot.FileName = image.NameString;
  // The revision 1.5 and 1.6 images of a family share their file name: the
  // record names the image itself.
  slot.ImageName = std::string(image.Constant);
  return slot;
}

}  // namespace

const TFpgaImage& FpgaImage(TFpgaImageId id) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::array<TFpgaImage, kFpgaImageCount> table = BuildFpgaTable();
  return table[static_cast<std::size_t>(id)];
}

TFirmwareDescriptor ImageSet(TBoardFamily family, std::uint32_t deviceFlags) {
  using I = TFpgaImageId;
  // Only the exact value 3 selects revision 1.6; with any other, Standard and Simultan get their
  // REV15 image.
  const bool rev16 = deviceFlags == 3;
  TFirmwareDescriptor set;
  switch (family) {
    case TBoardFamily::Standard:
      set.CI = Slot(I::Q4C_C1_REV11_AIO_RPD, true);
      set.CII = Slot(I::Q4C_C2_REV13_AIO_RPD, true);
      set.CIII = Slot(rev16 ? I::Q4C_C3_REV16_AIO_RPD : I::Q4C_C3_REV15_AIO_RPD, true);
      break;
    case TBoardFamily::Simultan:
      set.CI = Slot(I::RPDFILE_VELMARIN_SIM_ALLINONE_CI, true);
      set.CII = Slot(I::Q4S_C2_REV13_AIO_RPD, true);
      set.CIII = Slot(rev16 ? I::Q4S_C3_REV16_AIO_RPD : I::Q4S_C3_REV15_AIO_RPD, true);
      break;
    case TBoardFamily::DA:
      set.CI = Slot(I::RPDFILE_VELMARIN_DA_CI, false);
      set.CII = Slot(I::RPDFILE_VELMARIN_DA_CII, false);
      set.CIII = Slot(I::RPDFILE_VELMARIN_DA_CIII, false);
      break;
    case TBoardFamily::Count8:
      set.CI = Slot(I::RPDFILE_VELMARIN_COUNT8_CI, false);
      set.CII = Slot(I::RPDFILE_VELMARIN_COUNT8_CII, false);
      set.CIII = Slot(I::RPDFILE_VELMARIN_COUNT8_CIII, false);
      break;
    case TBoardFamily::Inkremental:
      set.CI = Slot(I::RPDFILE_VELMARIN_INKREMENTAL_CI, false);
      set.CII = Slot(I::RPDFILE_VELMARIN_INKREMENTAL_CII, false);
      set.CIII = Slot(I::RPDFILE_VELMARIN_INKREMENTAL_CIII, false);
      break;
    case TBoardFamily::PCM:
      // CI stays empty here, and CIII is the REV16 image whatever the flags say.
      set.CII = Slot(I::RPDFILE_VELMARIN_PCM_ALLINONE_CII, false);
      set.CIII = Slot(I::Q4V_C3_REV16_AIO_RPD, false);
      break;
    case TBoardFamily::IXAM:
      // The one image of this family; with other flags the whole set stays empty.
      if (rev16) set.CIII = Slot(I::Q4I_C3_REV16_AIO_RPD, true);
      break;
    case TBoardFamily::Unknown:
      break;
  }
  return set;
}

TControllerFirmwareImage ControllerFirmware(int number) {
  TControllerFirmwareImage firmware;
  if (number < 1 || number > 3) return firmware;
  for (std::size_t k = 0; k < kEmbeddedControllerFirmwareCount; ++k) {
    const TEmbeddedImage& image = kEmbeddedControllerFirmware[k];
    if (kFirmwareConstants[number - 1] != image.Constant) continue;
    firmware.Data = image.Begin;
    firmware.Size = static_cast<std::int32_t>(image.End - image.Begin);
    firmware.Label = image.Text1;
    firmware.Version = image.Text2;
    // Reads the Version assigned just above, so it must come after it.
    firmware.ReportedVersion = ReportedVersionOf(firmware.Version);
  }
  return firmware;
}

std::string FirmwareVersionsLabel() {
  std::string label;
  for (int number = 1; number <= 3; ++number) {
    if (!label.empty()) label += ' ';
    label += ControllerFirmware(number).Version;
  }
  return label;
}

std::string_view LoaderText() {
  // The length comes from the two bounds, not from a terminator: read the text by its size.
  return std::string_view(reinterpret_cast<const char*>(kEmbeddedLoader.Begin),
                          static_cast<std::size_t>(kEmbeddedLoader.End - kEmbeddedLoader.Begin));
}

std::int32_t LoaderLength() { return static_cast<std::int32_t>(LoaderText().size()); }

}  // namespace velmarin
