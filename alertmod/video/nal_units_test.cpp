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

TEST(NalUnitsTest, SplitsAtStartCodes) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> units;
  };
  const Case cases[] = {
      {"four and three byte codes", "00000001 67AA 000001 68BB", {"67AA", "68BB"}},
      {"leading bytes and zero runs", "FFEE 000001 651122 0000000001 4133", {"651122", "4133"}},
      {"empty unit", "000001 000001 09F0", {"09F0"}},
      {"trailing zeros", "00000001 0910 0000", {"0910"}},
      {"no start code", "AABBCC", {}},
      {"start code only", "000001", {}},
      {"nothing", "", {}},
      {"two zeros at the end", "000001 25 00 00", {"25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = Hex(c.stream);
    std::vector<std::vector<uint8_t>> units;
    for (const NalUnit& unit : Split(stream)) units.emplace_back(unit.data, unit.data + unit.size);
    std::vector<std::vector<uint8_t>> expected;
    for (const std::string& unit : c.units) expected.push_back(Hex(unit));
    EXPECT_EQ(units, expected);
  }
}

TEST(NalUnitsTest, WritesLengthPrefixesOrStartCodes) {
  const std::vector<uint8_t> stream = Hex("000001 0910 00000001 65AABBCC");
  const std::vector<NalUnit> units = Split(stream);
  std::vector<uint8_t> out(PrefixedSize(units));
  WritePrefixed(units, false, out.data());
  EXPECT_EQ(out, Hex("00000002 0910 00000004 65AABBCC"));
  WritePrefixed(units, true, out.data());
  EXPECT_EQ(out, Hex("00000001 0910 00000001 65AABBCC"));
}

// The first set of each kind counts; H.265 needs its VPS too.
TEST(NalUnitsTest, CollectsTheFirstParameterSetOfEachKind) {
  const std::vector<uint8_t> avc = Hex("000001 6742 000001 68CE 000001 6743 000001 65");
  ParameterSets sets;
  CollectParameterSets(Split(avc), NalCodec::kH264, &sets);
  EXPECT_EQ(sets.sps, Hex("6742"));
  EXPECT_EQ(sets.pps, Hex("68CE"));
  EXPECT_TRUE(sets.Complete(NalCodec::kH264));
  const std::vector<uint8_t> hevc = Hex("000001 4201AA 000001 4401BB");
  const std::vector<uint8_t> vps = Hex("000001 4001CC");
  ParameterSets hevcSets;
  CollectParameterSets(Split(hevc), NalCodec::kH265, &hevcSets);
  EXPECT_FALSE(hevcSets.Complete(NalCodec::kH265));
  CollectParameterSets(Split(vps), NalCodec::kH265, &hevcSets);
  EXPECT_TRUE(hevcSets.Complete(NalCodec::kH265));
  EXPECT_EQ(hevcSets.vps, Hex("4001CC"));
}

TEST(NalUnitsTest, AvcRecordCarriesFullParameterSetLengths) {
  ParameterSets sets;
  sets.sps = Hex("67640028");
  sets.sps.resize(300, 0xAB);  // longer than one length byte can say
  sets.pps = Hex("68EE3CB0");
  const std::vector<uint8_t> record = BuildAvcConfig(sets);
  ASSERT_EQ(record.size(), 6u + 2 + 300 + 1 + 2 + 4);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 8), Hex("01 640028 FF E1 012C"));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 308, record.end()), Hex("01 0004 68EE3CB0"));

  sets.pps.clear();
  EXPECT_EQ(BuildAvcConfig(sets).back(), 0);
  sets.sps = Hex("6764");
  EXPECT_TRUE(BuildAvcConfig(sets).empty());
}

// Parameter sets of x265 at 8 and 10 bits per sample (Main, Main 10).
const char kMain10Sps[] =
    "42010102200000030090000003000003003ca00a080f136595952930bc05a02000000300200000030321";

TEST(NalUnitsTest, HevcRecordTakesProfileAndFormatFromTheSps) {
  struct Case {
    const char* name;
    std::string sps;
    uint8_t profileByte;
    uint8_t depthByte;   // luma, then chroma bit depth
    uint8_t layersByte;  // temporal layers, nesting, length size
  };
  const std::string main10(kMain10Sps);
  const std::string cut = "42010102204000019001000100013C";  // up to the profile fields
  const Case cases[] = {
      {"main",
       "42010101600000030090000003000003003ca00a080f16595952930bc05a020000030002000003003210", 0x01,
       0xF8, 0x0F},
      {"main10", main10, 0x02, 0xFA, 0x0F},
      // Two temporal layers, the second stating its level only.
      {"sub-layers", "420103" + main10.substr(6, 30) + "40003C" + main10.substr(36), 0x02, 0xFA,
       0x17},
      // The profile fields alone still make a record, at 8 bits per sample.
      // No emulation prevention bytes: a read past the end leaves the buffer.
      {"cut after the chroma format", cut + "A0", 0x02, 0xF8, 0x0F},
      {"cut after the profile fields", cut, 0x02, 0xF8, 0x0F},
      {"one byte short of them", cut.substr(0, 28), 0, 0, 0},
      {"two bytes", "4201", 0, 0, 0},
      {"none", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterSets sets;
    sets.vps = Hex("40010c01ffff01600000030090000003000003003c959409");
    sets.sps = Hex(c.sps);
    sets.pps = Hex("4401c073c189");
    const std::vector<uint8_t> record = BuildHevcConfig(sets);
    if (c.profileByte == 0) {
      EXPECT_TRUE(record.empty());
      continue;
    }
    ASSERT_GE(record.size(), 23u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1], c.profileByte);  // space 0, main tier, profile idc
    EXPECT_EQ(record[12], 0x3C);          // level 2
    // 4:2:0, the depths, no average rate, the layers byte, and three arrays
    // (VPS, SPS and PPS).
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 16, record.begin() + 23),
              (std::vector<uint8_t>{0xFD, c.depthByte, c.depthByte, 0, 0, c.layersByte, 3}));
    EXPECT_EQ(record.size(), 23u + 3 * 5 + sets.vps.size() + sets.sps.size() + sets.pps.size());
  }
}

TEST(NalUnitsTest, Mpeg4ConfigurationEndsAtTheFirstPicture) {
  struct Case {
    std::string stream;
    size_t size;
  };
  const Case cases[] = {
      {"000001B0 01 000001B5 09 00000120 0086 000001B6 10", 16},
      {"000001B6 10 000001B6 50", 0},
      {"000001B0 01", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Hex(c.stream);
    EXPECT_EQ(Mpeg4ConfigSize(bytes.data(), bytes.size()), c.size) << c.stream;
  }
}

}  // namespace
}  // namespace hx
