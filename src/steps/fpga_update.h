#pragma once
#include <cstdint>
#include <string>

#include "board/board_vocabulary.h"
#include "images/image_catalogue.h"

namespace velmarin {

class TBoardLink;
class TUpdateHost;

// Generation state of the FPGA step: 1 a first-generation board, 2 a second or
// third, 3 once the configuration device has shown a third-generation board.
inline constexpr int kStateCI = 1;
inline constexpr int kStateCIIOrCIII = 2;
inline constexpr int kStateCIII = 3;

// The family and generation state a type code of the unknown-device dialog
// names. False for Cancel (0), no choice (-1) and codes without a family.
bool FamilyFromDeviceType(int selectedType, TBoardFamily& family, int& state);

// Bit 0 becomes bit 7: raw programming data goes to the device in this order.
std::uint8_t ReverseBits(std::uint8_t byte);

// The body of the RPD step on the open CurrentBoard: choose the family's image
// set from the module ident (or ask the user), then write the image.
void UpdateRpdBody(TBoardLink& link, TUpdateHost& host);

// Erases the configuration device and programs the image of the slot the
// silicon id selects, page by page, skipping pages of 0xFF.
void WriteEpcsImage(TBoardLink& link, TUpdateHost& host, const TFirmwareDescriptor& images, int& state,
                    const std::string& familyName);

// Reads the configuration device (of deviceBytes) back over every page the
// image fills and the page after its end, and compares it with the image as
// written, erased bytes included. False, with the step failed, when a byte
// differs (the count and the first differing address logged) or the read-back
// stopped early (where and why logged).
bool VerifyEpcsImage(TBoardLink& link, TUpdateHost& host, const TFirmwareFileDescriptor& image,
                     std::uint32_t deviceBytes);

}  // namespace velmarin
