#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "board/board_vocabulary.h"

namespace velmarin {

// The FPGA configuration images the program carries (raw programming data).
enum class TFpgaImageId {
  Q4C_C1_REV11_AIO_RPD,
  Q4C_C2_REV13_AIO_RPD,
  Q4C_C3_REV15_AIO_RPD,
  Q4C_C3_REV16_AIO_RPD,
  RPDFILE_VELMARIN_SIM_ALLINONE_CI,
  Q4S_C2_REV13_AIO_RPD,
  Q4S_C3_REV15_AIO_RPD,
  Q4S_C3_REV16_AIO_RPD,
  RPDFILE_VELMARIN_DA_CI,
  RPDFILE_VELMARIN_DA_CII,
  RPDFILE_VELMARIN_DA_CIII,
  RPDFILE_VELMARIN_COUNT8_CI,
  RPDFILE_VELMARIN_COUNT8_CII,
  RPDFILE_VELMARIN_COUNT8_CIII,
  RPDFILE_VELMARIN_INKREMENTAL_CI,
  RPDFILE_VELMARIN_INKREMENTAL_CII,
  RPDFILE_VELMARIN_INKREMENTAL_CIII,
  RPDFILE_VELMARIN_PCM_ALLINONE_CII,
  Q4V_C3_REV16_AIO_RPD,
  Q4I_C3_REV16_AIO_RPD,
};
inline constexpr int kFpgaImageCount = 20;

struct TFpgaImage {
  std::string_view Constant;
  const std::uint8_t* Data = nullptr;  // null when the build carries no such image
  std::int32_t Size = 0;
  std::string NameString;  // the name of the file the image was built from
};
const TFpgaImage& FpgaImage(TFpgaImageId id);

// One image handed to the FPGA writer; it refers to the catalogue's bytes.
struct TFirmwareFileDescriptor {
  const std::uint8_t* Data = nullptr;
  std::int32_t Size = 0;
  std::uint32_t Reserved = 0;
  std::string FileName;  // shown in the log; empty when no name is to be shown
  std::string ImageName;  // the image's own constant (Q4S_C3_REV16_AIO_RPD): for the run's record
};

// The image for a board of each generation.
struct TFirmwareDescriptor {
  TFirmwareFileDescriptor CI;
  TFirmwareFileDescriptor CII;
  TFirmwareFileDescriptor CIII;
};

// The image set of a family; the CIII slot of some families depends on the
// board's device flags (3: revision 1.6).
TFirmwareDescriptor ImageSet(TBoardFamily family, std::uint32_t deviceFlags);

// Controller firmware V1, V2, V3 (EZ-USB C2 boot images for the serial EEPROM).
struct TControllerFirmwareImage {
  const std::uint8_t* Data = nullptr;
  std::int32_t Size = 0;
  std::string Label;    // "V1"
  std::string Version;  // the image's own name for its version: "0.7.39", "0.8.52sq"
  // What the firmware answers to the version command once it runs, major,
  // minor and build in the low three bytes as a board's adapter keeps them
  // (0x000834 for "0.8.52sq"): the version a board reports after it boots.
  std::uint32_t ReportedVersion = 0;
};
// number 1..3; an empty image for any other number.
TControllerFirmwareImage ControllerFirmware(int number);
// The versions of the three firmware images as one label: "0.7.39 0.8.52sq 0.8.54sq".
std::string FirmwareVersionsLabel();

// The loader program downloaded into the controller's RAM: Intel HEX text.
std::string_view LoaderText();
std::int32_t LoaderLength();

}  // namespace velmarin
