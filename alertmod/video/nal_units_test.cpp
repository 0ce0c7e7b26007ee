#include "alertmod/video/nal_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace hx {
namespace {

std::vector<uint8_t> Hex(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The units of `stream`, which must outlive them.
std::vector<NalUnit> Split(const std::vector<uint8_t>& stream) {
  std::vector<NalUnit> units;
  SplitNalUnits(stream.data(), stream.size(), &units);
  return units;
}

// Each row: a byte stream, and its units behind 4-byte lengths.
TEST(NalUnitsTest, SplitsAtStartCodesAndRewritesThePrefixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"00000001 67AA 000001 68BB", "00000002 67AA 00000002 68BB"},
      {"FFEE 000001 651122 0000000001 4133", "00000003 651122 00000002 4133"},
      {"000001 000001 09F0", "00000002 09F0"},  // an empty unit
      {"00000001 0910 0000", "00000002 0910"},  // trailing zeros
      {"AABBCC 000001", ""},                    // no unit
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> stream = Hex(c.first);
    const std::vector<NalUnit> units = Split(stream);
    std::vector<uint8_t> out(PrefixedSize(units));
    WritePrefixed(units, false, out.data());
    EXPECT_EQ(out, Hex(c.second)) << c.first;
  }
  const std::vector<uint8_t> stream = Hex("000001 0910 00000001 65AABBCC");
  std::vector<uint8_t> out(PrefixedSize(Split(stream)));
  WritePrefixed(Split(stream), true, out.data());
  EXPECT_EQ(out, Hex("00000001 0910 00000001 65AABBCC"));
}

// The SPS of x265 at 10 bits per sample (Main 10), and the same with two
// temporal layers, the second stating its level only.
TEST(NalUnitsTest, HevcRecordTakesProfileAndFormatFromTheSps) {
  const std::string main10 =
      "42010102200000030090000003000003003ca00a080f136595952930bc05a02000000300200000030321";
  const std::string cut = "42010102204000019001000100013C";  // up to the profile fields
  struct Case {
    std::string sps;
    uint8_t depthByte;   // luma, then chroma bit depth; 0: no record
    uint8_t layersByte;  // temporal layers, nesting, length size
  };
  const Case cases[] = {
      {main10, 0xFA, 0x0F},
      // Two temporal layers, the second stating its level only.
      {"420103" + main10.substr(6, 30) + "40003C" + main10.substr(36), 0xFA, 0x17},
      // The profile fields alone still make a record, at 8 bits per sample;
      // one byte less makes none. No emulation prevention bytes: a read past
      // the end leaves the buffer.
      {cut, 0xF8, 0x0F},
      {cut.substr(0, 28), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sps);
    ParameterSets sets;
    sets.vps = Hex("40010c01ffff01600000030090000003000003003c959409");
    sets.sps = Hex(c.sps);
    sets.pps = Hex("4401c073c189");
    const std::vector<uint8_t> record = BuildHevcConfig(sets);
    if (c.depthByte == 0) {
      EXPECT_TRUE(record.empty());
      continue;
    }
    ASSERT_GE(record.size(), 23u);
    // Version, Main 10 in the main tier, level 2; 4:2:0, the depths, no
    // average rate, the layers byte, and three arrays (VPS, SPS and PPS).
    EXPECT_EQ(record[0] + record[1] + record[12], 1 + 2 + 0x3C);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 16, record.begin() + 23),
              (std::vector<uint8_t>{0xFD, c.depthByte, c.depthByte, 0, 0, c.layersByte, 3}));
    EXPECT_EQ(record.size(), 23u + 3 * 5 + sets.vps.size() + sets.sps.size() + sets.pps.size());
  }
}

}  // namespace
}  // namespace hx
