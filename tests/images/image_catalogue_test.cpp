#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "images/image_catalogue.h"

namespace velmarin {
namespace {

using I = TFpgaImageId;

// Counts the 256-byte pages with at least one byte other than 0xFF; the break keeps a page from
// counting twice. The inner loop reads a full page even at the end, so Size has to be a multiple
// of 256, which SizesOfThisRelease checks.
int UsedPages(const TFpgaImage& image) {
  int used = 0;
  for (std::int32_t page = 0; page * 256 < image.Size; ++page) {
    for (int i = 0; i < 256; ++i) {
      if (image.Data[page * 256 + i] != 0xFF) {
        ++used;
        break;
      }
    }
  }
  return used;
}

TEST(FpgaImages, SizesOfThisRelease) {
  struct Case {
    I id;
    std::int32_t size;
  } const cases[] = {
      {I::Q4C_C1_REV11_AIO_RPD, 0xCA00},
      {I::Q4C_C2_REV13_AIO_RPD, 0x13600},
      {I::Q4C_C3_REV15_AIO_RPD, 0x22900},
      {I::Q4C_C3_REV16_AIO_RPD, 0x23300},
      {I::RPDFILE_VELMARIN_SIM_ALLINONE_CI, 0x20000},
      {I::Q4S_C2_REV13_AIO_RPD, 0x13F00},
      {I::Q4S_C3_REV15_AIO_RPD, 0x22800},
      {I::Q4S_C3_REV16_AIO_RPD, 0x21D00},
      {I::RPDFILE_VELMARIN_DA_CI, 0x20000},
      {I::RPDFILE_VELMARIN_DA_CII, 0x20000},
      {I::RPDFILE_VELMARIN_DA_CIII, 0x80000},
      {I::RPDFILE_VELMARIN_COUNT8_CI, 0x20000},
      {I::RPDFILE_VELMARIN_COUNT8_CII, 0x20000},
      {I::RPDFILE_VELMARIN_COUNT8_CIII, 0x80000},
      {I::RPDFILE_VELMARIN_INKREMENTAL_CI, 0x20000},
      {I::RPDFILE_VELMARIN_INKREMENTAL_CII, 0x20000},
      {I::RPDFILE_VELMARIN_INKREMENTAL_CIII, 0x80000},
      {I::RPDFILE_VELMARIN_PCM_ALLINONE_CII, 0x20000},
      {I::Q4V_C3_REV16_AIO_RPD, 0x1F000},
      {I::Q4I_C3_REV16_AIO_RPD, 0x20F00},
  };
  // An image added to the catalogue fails here until the table has a row for it. Only the number
  // of rows is compared, so a duplicated id would hide a forgotten one.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kFpgaImageCount));
  std::int64_t total = 0;
  for (const Case& c : cases) {
    const TFpgaImage& image = FpgaImage(c.id);
    ASSERT_NE(image.Data, nullptr) << image.Constant;
    EXPECT_EQ(image.Size, c.size) << image.Constant;
    EXPECT_EQ(image.Size % 256, 0) << image.Constant;
    // Configuration data first, 0xFF after it: the last page is unused.
    EXPECT_EQ(image.Data[image.Size - 1], 0xFF) << image.Constant;
    // A page counts as used through its non-0xFF bytes, so this also guarantees that page 0 of
    // each image is a used one.
    EXPECT_NE(image.Data[0], 0xFF) << image.Constant;
    total += image.Size;
  }
  // A coarse cross-check on the table: the listed sizes add up to 3,661,568 bytes, which is inside
  // the band from 3.5 to 3.7 million.
  EXPECT_NEAR(static_cast<double>(total), 3.6e6, 0.1e6);
}

// Each of these images is 0x80000 bytes, or 2048 pages. With 495 in use, 126,720 bytes can hold
// data and the other 1553 pages are blank.
TEST(FpgaImages, FullEpcs4ImagesUse495Pages) {
  for (I id : {I::RPDFILE_VELMARIN_DA_CIII, I::RPDFILE_VELMARIN_COUNT8_CIII, I::RPDFILE_VELMARIN_INKREMENTAL_CIII}) {
    EXPECT_EQ(UsedPages(FpgaImage(id)), 495) << FpgaImage(id).Constant;
  }
}

// True when text is one of the heads, then a date "_DD_MM_YYYY", then the tail.
bool NamePattern(const std::string& text, std::initializer_list<const char*> heads, const std::string& tail) {
  for (const std::string head : heads) {
    // The length is compared first because the substr and the fixed indexes below rely on it. For
    // "Q4V_C3" with the tail ".rpd" the text must have 6 + 11 + 4 = 21 characters.
    if (text.size() != head.size() + 11 + tail.size() || text.compare(0, head.size(), head) != 0) continue;
    if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string date = text.substr(head.size(), 11);
    bool ok = date[0] == '_' && date[3] == '_' && date[6] == '_';
    // Only digits are asked for, not a real calendar date, so "_99_99_0000" would pass. The cast
    // is needed because isdigit is undefined for negative char values.
    for (int i : {1, 2, 4, 5, 7, 8, 9, 10}) ok = ok && std::isdigit(static_cast<unsigned char>(date[i]));
    if (ok) return true;
  }
  return false;
}

TEST(FpgaImages, NameStringsFollowTheirPatterns) {
  const auto byModel = [](const std::string& text) {
    return NamePattern(text, {"Q4C_C1", "Q4C_C2", "Q4C_C3", "Q4S_C1", "Q4S_C2", "Q4S_C3"}, "");
  };
  const auto byModelRpd = [](const std::string& text) { return NamePattern(text, {"Q4V_C3", "Q4I_C3"}, ".rpd"); };
  const auto byTag = [](const std::string& text) {
    for (const char* generation : {"CI_", "CII_", "CIII_"}) {
      for (const char* family : {"DA", "SIM", "CT8", "INK", "PCM"}) {
        // The temporary string behind c_str() lives until the end of the full expression, so the
        // pointer stays valid while NamePattern copies it. Storing the list in a variable first
        // would leave it dangling.
        if (NamePattern(text, {(std::string(generation) + family).c_str()}, ".rpd")) return true;
      }
    }
    return false;
  };
  std::set<std::string> names;
  // The cast relies on the ids running without gaps from 0 to kFpgaImageCount - 1.
  for (int i = 0; i < kFpgaImageCount; ++i) {
    const TFpgaImage& image = FpgaImage(static_cast<I>(i));
    const std::string constant(image.Constant);
    const bool modelPattern = constant.rfind("Q4C", 0) == 0 || constant.rfind("Q4S", 0) == 0;
    const bool modelRpd = constant.rfind("Q4V", 0) == 0 || constant.rfind("Q4I", 0) == 0;
    if (modelPattern) {
      EXPECT_TRUE(byModel(image.NameString)) << constant << " " << image.NameString;
      // Ties the name to its constant: a Q4S name on a Q4C image would still satisfy the pattern
      // above.
      EXPECT_EQ(image.NameString.substr(0, 3), constant.substr(0, 3));
    } else if (modelRpd) {
      EXPECT_TRUE(byModelRpd(image.NameString)) << constant << " " << image.NameString;
    } else {
      EXPECT_TRUE(byTag(image.NameString)) << constant << " " << image.NameString;
    }
    names.insert(image.NameString);
  }
  EXPECT_EQ(FpgaImage(I::Q4C_C3_REV15_AIO_RPD).NameString, FpgaImage(I::Q4C_C3_REV16_AIO_RPD).NameString);
  EXPECT_EQ(FpgaImage(I::Q4S_C3_REV15_AIO_RPD).NameString, FpgaImage(I::Q4S_C3_REV16_AIO_RPD).NameString);
  // The two REV15/REV16 pairs above each share a name, so 20 images give 18 distinct names. This
  // also proves that no other two images have the same one.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kFpgaImageCount - 2));
  EXPECT_EQ(FpgaImage(I::RPDFILE_VELMARIN_SIM_ALLINONE_CI).NameString.substr(0, 7), "CI_SIM_");
  EXPECT_EQ(FpgaImage(I::RPDFILE_VELMARIN_PCM_ALLINONE_CII).NameString.substr(0, 8), "CII_PCM_");
}

// Flags matter only in some families. In the Standard and Simultan rows, flags 3 select the REV16
// image for CIII and the lower values REV15; IXAM has an image with 3 and none with 2. The DA,
// Count8, Inkremental and PCM rows fill their slots without a file name.
TEST(ImageSets, SlotsAndNamesPerFamily) {
  struct Case {
    TBoardFamily family;
    std::uint32_t flags;
    // A null pointer stands for a slot that must be empty. Ids are held by pointer because each
    // enumerator value already means an image.
    const I* ci;
    const I* cii;
    const I* ciii;
    bool named;
  };
  static const I q4c1 = I::Q4C_C1_REV11_AIO_RPD, q4c2 = I::Q4C_C2_REV13_AIO_RPD, q4c15 = I::Q4C_C3_REV15_AIO_RPD,
                 q4c16 = I::Q4C_C3_REV16_AIO_RPD, sim1 = I::RPDFILE_VELMARIN_SIM_ALLINONE_CI,
                 q4s2 = I::Q4S_C2_REV13_AIO_RPD, q4s15 = I::Q4S_C3_REV15_AIO_RPD, q4s16 = I::Q4S_C3_REV16_AIO_RPD,
                 da1 = I::RPDFILE_VELMARIN_DA_CI, da2 = I::RPDFILE_VELMARIN_DA_CII, da3 = I::RPDFILE_VELMARIN_DA_CIII,
                 ct1 = I::RPDFILE_VELMARIN_COUNT8_CI, ct2 = I::RPDFILE_VELMARIN_COUNT8_CII,
                 ct3 = I::RPDFILE_VELMARIN_COUNT8_CIII, ink1 = I::RPDFILE_VELMARIN_INKREMENTAL_CI,
                 ink2 = I::RPDFILE_VELMARIN_INKREMENTAL_CII, ink3 = I::RPDFILE_VELMARIN_INKREMENTAL_CIII,
                 pcm2 = I::RPDFILE_VELMARIN_PCM_ALLINONE_CII, pcm3 = I::Q4V_C3_REV16_AIO_RPD,
                 ixam = I::Q4I_C3_REV16_AIO_RPD;
  const Case cases[] = {
      {TBoardFamily::Standard, 0, &q4c1, &q4c2, &q4c15, true},
      {TBoardFamily::Standard, 2, &q4c1, &q4c2, &q4c15, true},
      {TBoardFamily::Standard, 3, &q4c1, &q4c2, &q4c16, true},
      {TBoardFamily::Simultan, 1, &sim1, &q4s2, &q4s15, true},
      {TBoardFamily::Simultan, 3, &sim1, &q4s2, &q4s16, true},
      {TBoardFamily::DA, 3, &da1, &da2, &da3, false},
      {TBoardFamily::Count8, 0, &ct1, &ct2, &ct3, false},
      {TBoardFamily::Inkremental, 3, &ink1, &ink2, &ink3, false},
      {TBoardFamily::PCM, 0, nullptr, &pcm2, &pcm3, false},
      {TBoardFamily::PCM, 3, nullptr, &pcm2, &pcm3, false},
      {TBoardFamily::IXAM, 2, nullptr, nullptr, nullptr, true},
      {TBoardFamily::IXAM, 3, nullptr, nullptr, &ixam, true},
      {TBoardFamily::Unknown, 3, nullptr, nullptr, nullptr, false},
  };
  // Compares one slot with its catalogue entry. For an empty slot only Data and Size are checked,
  // so its FileName is left open.
  auto check = [](const TFirmwareFileDescriptor& slot, const I* id, bool named, const std::string& where) {
    if (id == nullptr) {
      EXPECT_EQ(slot.Data, nullptr) << where;
      EXPECT_EQ(slot.Size, 0) << where;
      return;
    }
    const TFpgaImage& image = FpgaImage(*id);
    EXPECT_EQ(slot.Data, image.Data) << where;  // referred to, never copied
    EXPECT_EQ(slot.Size, image.Size) << where;
    EXPECT_EQ(slot.FileName, named ? image.NameString : "") << where;
  };
  for (const Case& c : cases) {
    const TFirmwareDescriptor set = ImageSet(c.family, c.flags);
    const std::string where = FamilyName(c.family) + " flags " + std::to_string(c.flags);
    check(set.CI, c.ci, c.named, where + " CI");
    check(set.CII, c.cii, c.named, where + " CII");
    check(set.CIII, c.ciii, c.named, where + " CIII");
  }
  EXPECT_EQ(TFirmwareDescriptor{}.CI.FileName, "");
}

// Walks the load records of a C2 image: the data bytes and the number of records.
struct C2Walk {
  std::size_t records = 0;
  std::size_t dataBytes = 0;
  // Stays false when no record has the top bit set, or when that record is not a single 0x00 byte
  // for address 0xE600.
  bool endsWithCpuStart = false;
  // Offset just past the closing record; 0 if the walk never met one.
  std::size_t end = 0;
};
// Starts behind the 8-byte header. Each record has a big-endian length word, a big-endian address
// and then its data. The closing record is included in records but not in dataBytes. A length that
// leads past the end stops the loop with end still 0, which the caller's size comparison catches.
C2Walk Walk(const std::uint8_t* data, std::size_t size) {
  C2Walk walk;
  std::size_t at = 8;
  while (at + 4 <= size) {
    const unsigned word = (data[at] << 8) | data[at + 1];
    // The low ten bits are the length and the top bit marks the last record: 80 01 E6 00 00 gives
    // length 1, address 0xE600 and data 0x00.
    const unsigned length = word & 0x3FF;
    const unsigned address = (data[at + 2] << 8) | data[at + 3];
    ++walk.records;
    if (word & 0x8000) {
      walk.endsWithCpuStart = length == 1 && address == 0xE600 && data[at + 4] == 0x00;
      walk.end = at + 4 + length;
      break;
    }
    walk.dataBytes += length;
    at += 4 + length;
  }
  return walk;
}

TEST(ControllerFirmware, ThreeC2BootImages) {
  struct Case {
    int number;
    const char* label;
    const char* version;
    std::uint32_t reported;  // what the firmware answers to the version command
    std::int32_t size;
    std::uint16_t vendor, product, device;
    std::uint8_t config;
  } const cases[] = {
      {1, "V1", "0.7.39", 0x000727, 3877, 0x0547, 0x2131, 0x0000, 0x04},
      {2, "V2", "0.8.52sq", 0x000834, 5226, 0x6E2D, 0x1802, 0x0000, 0x04},
      {3, "V3", "0.8.54sq", 0x000836, 4854, 0x6E2D, 0x1802, 0x0000, 0x04},
  };
  for (const Case& c : cases) {
    const TControllerFirmwareImage image = ControllerFirmware(c.number);
    ASSERT_NE(image.Data, nullptr);
    EXPECT_EQ(image.Label, c.label);
    EXPECT_EQ(image.Version, c.version);
    EXPECT_EQ(image.ReportedVersion, c.reported) << c.label;
    EXPECT_EQ(image.Size, c.size);
    const std::uint8_t* d = image.Data;
    EXPECT_EQ(d[0], 0xC2);
    EXPECT_EQ(d[1] | (d[2] << 8), c.vendor);
    EXPECT_EQ(d[3] | (d[4] << 8), c.product);
    EXPECT_EQ(d[5] | (d[6] << 8), c.device);
    EXPECT_EQ(d[7], c.config);
    const C2Walk walk = Walk(d, static_cast<std::size_t>(image.Size));
    EXPECT_TRUE(walk.endsWithCpuStart) << c.label;
    EXPECT_EQ(walk.end, static_cast<std::size_t>(image.Size)) << c.label;
    EXPECT_GT(walk.records, 1u);
    const std::uint8_t last[5] = {0x80, 0x01, 0xE6, 0x00, 0x00};
    EXPECT_TRUE(std::equal(last, last + 5, d + image.Size - 5)) << c.label;
  }
  EXPECT_EQ(ControllerFirmware(0).Data, nullptr);
  EXPECT_EQ(ControllerFirmware(4).Size, 0);
  EXPECT_EQ(FirmwareVersionsLabel(), "0.7.39 0.8.52sq 0.8.54sq");
}

TEST(Loader, IntelHexTextOfThisRelease) {
  const std::string_view text = LoaderText();
  EXPECT_EQ(LoaderLength(), 11676);
  ASSERT_EQ(text.size(), 11676u);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // The last line needs its CR LF too; start then equals the text size and the loop ends.
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string_view::npos);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines.back(), ":00000001FF");
  auto byte = [](std::string_view line, std::size_t at) { return std::stoi(std::string(line.substr(at, 2)), nullptr, 16); };
  std::size_t bytes = 0;
  int runs = 0;
  // No 16-bit address can equal 0x10000, so the first record always opens a run.
  unsigned next = 0x10000;
  unsigned lowest = 0xFFFF, highest = 0;
  // Leaves out the end record, whose type 01 would fail the type check below.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const int length = byte(line, 1);
    const unsigned address = static_cast<unsigned>((byte(line, 3) << 8) | byte(line, 5));
    // The 11 fixed characters are the colon plus two for length, four for address, two for type
    // and two for checksum; 16 data bytes make 43. Over the file, 299 × 13 + 2 × 3888 + 13 gives
    // the 11676 characters, line ends included.
    ASSERT_EQ(line.size(), 11u + 2 * length);
    EXPECT_LE(length, 16);
    EXPECT_EQ(byte(line, 7), 0);
    int sum = 0;
    // Starts behind the colon and includes the checksum byte, which is chosen so that the whole
    // record sums to 0 modulo 256.
    for (std::size_t at = 1; at < line.size(); at += 2) sum += byte(line, at);
    EXPECT_EQ(sum & 0xFF, 0) << "checksum of line " << i;
    // A run is a stretch of records whose addresses follow on without a gap.
    if (address != next || address == 0) ++runs;
    next = address + static_cast<unsigned>(length);
    lowest = std::min(lowest, address);
    highest = std::max(highest, next - 1);
    bytes += static_cast<std::size_t>(length);
  }
  EXPECT_EQ(bytes, 3888u);
  EXPECT_EQ(runs, 31);
  EXPECT_EQ(lowest, 0x0000u);
  // Addresses 0x0000 to 0x0FA3 span 4004 bytes, more than the 3888 loaded, so the loader leaves
  // gaps that are never written.
  EXPECT_EQ(highest, 0x0FA3u);
}

}  // namespace
}  // namespace velmarin
