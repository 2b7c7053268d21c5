/*
 * Holds the board profiles as code, in two lists built on first use. Board fills in the settings
 * the boards share, a generation helper wrapped around it adds the FPGA name and flag byte, and
 * changes through p.back() come last and so override both. First-generation boards go without a
 * helper and keep an empty FPGA name. ApplyProfile later turns these values into EEPROM bytes and
 * registers.
 */
#include "sim/sets/board_profile.h"

namespace velmarin::sim {
namespace {

// ApplyProfile compares against these same three versions to pick the firmware image, so a change
// here must be made there too. The middle number also places the settings area: 7 puts it at
// 0x1000, 8 at 0x1800.
constexpr std::array<std::uint8_t, 3> kFirmwareV1{0, 7, 39};
constexpr std::array<std::uint8_t, 3> kFirmwareV2{0, 8, 52};
constexpr std::array<std::uint8_t, 3> kFirmwareV3{0, 8, 54};

// A board as it leaves production: common settings filled in, the rest per family.
TBoardProfile Board(const char* name, const char* ident, const char* product, std::uint32_t kind,
                    std::array<std::uint8_t, 3> firmware, std::uint8_t siliconId) {
  TBoardProfile profile;
  profile.Name = name;
  profile.ModuleIdent = ident;
  profile.ProductName = product;
  profile.ExtraText32 = "Velmarin Messtechnik";
  profile.ExtraText10 = "QC-OK";
  profile.DateCode = "15032011";
  profile.DacTypeText = "BB7734";
  profile.KindCode = kind;
  profile.FirmwareVersion = firmware;
  profile.EpcsSiliconId = siliconId;
  // Register 39 is left out because ApplyProfile fills it from the kind code.
  profile.Registers = {{30, 0x4D00}, {31, 0x00030201}, {17, 0x0000}};
  // Gives each entry its own value, so a swapped or shifted entry shows: entry 1 is 0x00010025,
  // entry 15 is 0x0001022B.
  for (std::size_t k = 0; k < 16; ++k) profile.CalibrationTable[k] = 0x00010000u + static_cast<std::uint32_t>(k * 37);
  return profile;
}

// Takes the profile by value and returns it, so it can wrap a Board call. The flag byte equals the
// default, which leaves the FPGA name as the difference from a plain board.
TBoardProfile Cii(TBoardProfile profile) {
  profile.FpgaDevice = "3C5E144";
  profile.DeviceFlagByte = 0x00;
  return profile;
}

// Same FPGA name as the second generation; the flag byte 0x10 sets the two apart.
TBoardProfile CiiiRev15(TBoardProfile profile) {
  profile.FpgaDevice = "3C5E144";
  profile.DeviceFlagByte = 0x10;
  return profile;
}

// Differs from revision 1.5 in the flag byte alone, which has bit 0x08 set as well.
TBoardProfile CiiiRev16(TBoardProfile profile) {
  profile.FpgaDevice = "3C5E144";
  profile.DeviceFlagByte = 0x18;
  return profile;
}

std::vector<TBoardProfile> MakeProfiles() {
  std::vector<TBoardProfile> p;
  // Standard
  p.push_back(Board("standard-ci", "2005-Q4C-1034-2-0123", "Velmarin Standard CI", 1, kFirmwareV1, 0x10));
  // The six-digit form, 24 March 2005. The field is eight bytes wide, so its last two become zero.
  p.back().DateCode = "240305";
  p.push_back(Cii(Board("standard-cii", "2007-Q4C-1034-4-0731", "Velmarin Standard CII", 10, kFirmwareV2, 0x10)));
  p.push_back(CiiiRev15(Board("standard-ciii", "2011-Q4C-1034-5-1187", "Velmarin Standard CIII", 12, kFirmwareV2, 0x12)));
  p.back().DacTypeText = "AD5764";
  p.push_back(CiiiRev16(Board("standard-ciii-rev16", "2013-Q4C-1034-6-1402", "Velmarin Standard CIII", 12, kFirmwareV3, 0x12)));
  p.back().DacTypeText = "AD5764";
  // Simultan
  p.push_back(Board("simultan-ci", "2005-Q4S-1034-0-0042", "Velmarin Simultan CI", 6, kFirmwareV1, 0x10));
  p.push_back(Cii(Board("simultan-cii", "2008-Q4S-1034-3-0388", "Velmarin Simultan CII", 14, kFirmwareV2, 0x10)));
  p.push_back(CiiiRev15(Board("simultan-ciii", "2011-Q4S-1034-8-0950", "Velmarin Simultan CIII", 13, kFirmwareV2, 0x12)));
  p.push_back(CiiiRev16(Board("simultan-ciii-rev16", "2014-Q4S-1034-9-1113", "Velmarin Simultan CIII", 13, kFirmwareV3, 0x12)));
  // DA
  p.push_back(Board("da-ci", "2006-Q4D-1034-0-0017", "Velmarin DA CI", 4, kFirmwareV1, 0x10));
  p.push_back(Cii(Board("da-cii", "2008-Q4D-1034-1-0102", "Velmarin DA CII", 5, kFirmwareV2, 0x10)));
  p.push_back(CiiiRev15(Board("da-ciii", "2012-Q4D-1034-3-0240", "Velmarin DA CIII", 5, kFirmwareV2, 0x12)));
  // Count8
  p.push_back(Board("count8-ci", "2006-Q4C-1023-0-0031", "Velmarin Count8 CI", 9, kFirmwareV1, 0x10));
  // Count8 and Inkremental boards share kind code 9; among the registers, 127 tells them apart,
  // with 0x2000 here and 0x3000 there.
  p.back().Registers[127] = 0x2000;
  p.push_back(Cii(Board("count8-cii", "2009-Q4C-1023-1-0077", "Velmarin Count8 CII", 9, kFirmwareV2, 0x10)));
  p.back().Registers[127] = 0x2000;
  p.push_back(CiiiRev15(Board("count8-ciii", "2012-Q4C-1023-3-0150", "Velmarin Count8 CIII", 9, kFirmwareV2, 0x12)));
  p.back().Registers[127] = 0x2000;
  // Inkremental
  p.push_back(Board("inkremental-ci", "2006-Q4C-1015-0-0009", "Velmarin Inkremental CI", 9, kFirmwareV1, 0x10));
  p.back().Registers[127] = 0x3000;
  p.push_back(Cii(Board("inkremental-cii", "2009-Q4C-1015-2-0058", "Velmarin Inkremental CII", 9, kFirmwareV2, 0x10)));
  p.back().Registers[127] = 0x3000;
  p.push_back(CiiiRev15(Board("inkremental-ciii", "2012-Q4C-1015-3-0121", "Velmarin Inkremental CIII", 9, kFirmwareV2, 0x12)));
  p.back().Registers[127] = 0x3000;
  // PCM
  p.push_back(Cii(Board("pcm-cii", "2010-Q4V-1034-0-0012", "Velmarin PCM CII", 15, kFirmwareV3, 0x10)));
  p.back().DacTypeText = "PCM1798";
  // The third-generation PCM board below has no entries for registers 59 and 61, so they read zero
  // there.
  p.back().Registers[59] = 802;
  p.back().Registers[61] = 802;
  p.push_back(CiiiRev16(Board("pcm-ciii", "2013-Q4V-1034-1-0066", "Velmarin PCM CIII", 15, kFirmwareV3, 0x12)));
  p.back().DacTypeText = "PCM1798";
  // IXAM
  p.push_back(CiiiRev16(Board("ixam-ciii", "2014-Q4I-1034-6-0020", "Velmarin IXAM CIII", 17, kFirmwareV3, 0x12)));
  p.back().DacTypeText = "BB8734";
  // Carries a Q4V ident like the PCM boards but an IXAM product name and a kind code of its own,
  // and keeps the DAC text that Board fills in.
  p.push_back(CiiiRev16(Board("ixam-pcm-ciii", "2015-Q4V-1034-5-0007", "Velmarin IXAM CIII", 16, kFirmwareV3, 0x12)));
  // An ident no family claims.
  p.push_back(Cii(Board("unknown-ident", "2009-Q4X-2000-1-0001", "Prototype", 11, kFirmwareV2, 0x10)));
  return p;
}

// Single boards and date ranges that the settings steps treat specially.
std::vector<TBoardProfile> MakeSingledOut() {
  std::vector<TBoardProfile> p;
  // These boards share firmware, kind and date, 12 September 2005, so the ident is what
  // distinguishes them apart from the profile name.
  auto early = [&p](const char* name, const char* ident) {
    p.push_back(Board(name, ident, "Velmarin Standard CI", 1, kFirmwareV1, 0x10));
    p.back().DateCode = "12092005";
  };
  early("standard-fixlist-0550", "2005-Q4C-1034-9-0550");
  early("standard-rev13-0349", "2005-Q4C-1034-8-0349");
  early("standard-rev12-0315", "2005-Q4C-1034-8-0315");
  early("standard-dac-0237", "2005-Q4C-1034-6-0237");
  early("standard-rev15-0518", "2005-Q4C-1034-9-0518");
  early("standard-2006-variant9", "2005-Q4C-1034-9-0700");
  // Moves this one board to 3 March 2006, while its ident still begins with 2005.
  p.back().DateCode = "03032006";
  p.push_back(CiiiRev16(Board("pcm-jan-2012", "2012-Q4V-1034-1-0101", "Velmarin PCM CIII", 15, kFirmwareV3, 0x12)));
  // 15 January 2012; the next board is dated a month later and has the same DAC text.
  p.back().DateCode = "15012012";
  p.back().DacTypeText = "BB8734";
  p.push_back(CiiiRev16(Board("pcm-feb-2012", "2012-Q4V-1034-1-0102", "Velmarin PCM CIII", 15, kFirmwareV3, 0x12)));
  p.back().DateCode = "15022012";
  p.back().DacTypeText = "BB8734";
  // Replaces the default of 4; the January board keeps that default.
  p.back().SclkCode = 0xFF;
  return p;
}

}  // namespace

// The list is never changed after it is built, so pointers that FindProfile returns into it stay
// valid while the program runs.
const std::vector<TBoardProfile>& CatalogueProfiles() {
  static const std::vector<TBoardProfile> profiles = MakeProfiles();
  return profiles;
}

const std::vector<TBoardProfile>& SingledOutProfiles() {
  static const std::vector<TBoardProfile> profiles = MakeSingledOut();
  return profiles;
}

}  // namespace velmarin::sim
