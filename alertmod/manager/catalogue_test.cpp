#include "alertmod/manager/catalogue.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <tuple>

#include "alertmod/manager/event_source_key.h"
#include "host/system_description.h"

namespace hx {
namespace {

using refhost::CameraDescription;
using refhost::EventSourceRef;
using refhost::StreamDescription;

constexpr int32_t kEncoders = 0x10000;
constexpr int32_t kSerial = 0x50000;

// Parses `text` and rebuilds `catalogue` from its root element.
void Rebuild(HostSystemCatalogue& catalogue, const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  ASSERT_FALSE(document.Error()) << document.ErrorDesc() << "\n" << text;
  catalogue.RebuildCatalogue(*document.RootElement());
}

refhost::SystemDescription DescribeSite() {
  refhost::SystemDescription site;
  site.pluginDescriptions[kEncoders] = "Analog Encoder";
  site.devices = {{kEncoders, 1, "Encoder A", std::string("SN-1")}};
  CameraDescription door{"Front Door", kEncoders, 1, 0, {}};
  door.streams = {StreamDescription{0, refhost::kStandardH264, 1280, 720, std::nullopt},
                  StreamDescription{1, refhost::kStandardJpeg, 640, 480, std::nullopt}};
  // The widest plug-in, device and input numbers a key holds.
  site.cameras = {door, CameraDescription{"Yard", kEncoders, 2, 17, {}},
                  CameraDescription{"Far", 0x2A0000, 200, 255, {}}};
  site.triggers = {{"Door Contact", kEncoders, 1, 2, false}, {"Siren", kEncoders, 1, 0, true}};
  site.softTriggers = {{"Panic Button", 4}};
  site.groups = {{5, std::string("Lobby"), {EventSourceRef::Camera(kEncoders, 1, 0)}},
                 {6, std::nullopt, {EventSourceRef::Camera(kEncoders, 2, 17)}}};
  return site;
}

// The sources the builder does not describe, as the host writes them.
const char kHandWritten[] = R"(
  <Serial ID="327680">
    <Input><Device ID="6" Name="Register 6" StreamID="329216" RawStreamID="4000"
      Profile="7"/></Input>
  </Serial>
  <POSATM ID="393216">
    <Profile ID="7" Name="Grocery">
      <Keyword ID="1" Value="VOID"/>
      <Field ID="2" Name="Total"/>
      <Keyword ID="3"/>
    </Profile>
  </POSATM>
  <Cases><Case ID="12" Title="Theft"><Bookmark Time="100"/><Bookmark Time="200"/></Case></Cases>
)";

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hand-written sections go before the root's end tag.
    std::string text = refhost::BuildSystemDocument(DescribeSite());
    Rebuild(m_catalogue, text.insert(text.rfind("</"), kHandWritten));
  }
  HostSystemCatalogue m_catalogue;
};

TEST_F(CatalogueTest, NamesEverySourceByEventType) {
  const uint32_t door = EventSourceKey(kEncoders, 1, 0, 0);
  const std::tuple<uint32_t, std::vector<int32_t>, std::string> cases[] = {
      {door, {1, 2, 9, 18, 34}, "Front Door"},
      {EventSourceKey(kEncoders, 1, 0, 1), {1}, "Front Door"},
      {EventSourceKey(kEncoders, 2, 17, 0), {1}, "Yard"},
      {EventSourceKey(0x2A0000, 200, 255, 0), {1, 2}, "Far"},
      {EventSourceKey(kEncoders, 1, 2, 0), {3, 31, 32}, "Door Contact"},
      {EventSourceKey(kSerial, 6, 1, 0), {4, 5}, "Register 6 - Grocery - VOID"},
      {EventSourceKey(kSerial, 6, 2, 0), {4}, "Register 6 - Total"},
      {EventSourceKey(kSerial, 6, 3, 0), {4}, "Register 6"},  // keyword without a value
      {door, {8, 10, 11, 17, 22, 25, 26, 27, 28, 29, 35}, ""},
      {door, {6}, "Button 1"},  // one of the fixed texts with the input
      {SourceGroupKey(5), {12}, "Lobby"},
      {SourceGroupKey(6), {12}, ""},                                 // a group without a name
      {EventSourceKey(kEncoders, 3, 9, 2), {13}, "Power Supply 3"},  // a fixed text and the device
      {door, {15, 0, -1, 36, 1000}, "Unknown"},
      {EventSourceKey(refhost::kSoftTriggerPlugin, 0, 4, 0), {16}, "Panic Button"},
      {door, {21, 30, 33}, "Analog Encoder Encoder A: SN-1"},
      {EventSourceKey(kSerial, 6, 0, 0), {33}, "Register 6"},
      {0, {1, 6, 13, 15, 99}, ""},
  };
  for (const auto& [key, types, name] : cases) {
    for (const int32_t type : types) {
      EXPECT_EQ(m_catalogue.SourceName(key, type), name)
          << "key 0x" << std::hex << key << std::dec << " type " << type;
    }
  }
}

TEST_F(CatalogueTest, KeepsSerialAndPosAtmSectionsAndCasesUntilTheNextFullDocument) {
  const uint32_t door = EventSourceKey(kEncoders, 1, 0, 0);
  ASSERT_FALSE(m_catalogue.CameraStreams(CameraKey(kEncoders, 1, 0)).empty());
  const SourceIdentity registerSix{kKindSerialDevice, kSerial, 6, 0, 0};
  EXPECT_EQ(m_catalogue.StreamIdentity(329216), registerSix);
  EXPECT_EQ(m_catalogue.StreamIdentity(4000), registerSix);
  EXPECT_EQ(m_catalogue.SerialProfiles(), (std::map<int32_t, int32_t>{{329216, 7}}));
  ASSERT_EQ(m_catalogue.Cases().count(12), 1u);
  EXPECT_EQ(m_catalogue.Cases().at(12).attributes.at("Title"), "Theft");
  EXPECT_EQ(m_catalogue.Cases().at(12).bookmarks.size(), 2u);
  // A serial device named under its section answers for any plug-in number.
  EXPECT_EQ(m_catalogue.SourceName(EventSourceKey(0x70000, 6, 0, 0), 21), "Register 6");
  // A POS/ATM keyword answers when the device number is the profile number.
  EXPECT_EQ(m_catalogue.SourceName(EventSourceKey(0x70000, 7, 1, 0), 5), "Grocery - VOID");
  EXPECT_EQ(m_catalogue.Sections(), (std::set<int32_t>{kSerial, 0x60000}));
  // The next full document rebuilds these sections. It lists the encoders alone, whose front door
  // has gone, so the video buffer does not keep its streams; the other plug-in's camera stays.
  Rebuild(m_catalogue, R"(<Trellan Delta="0">
      <Devices ID="65536"><Device Number="2"><Video><Input Number="17" Name="Back Yard"/></Video>
      </Device></Devices>
      <POSATM ID="2"><Profile ID="8" Name="Fuel"><Keyword ID="2" Value="CASH"/></Profile></POSATM>
      </Trellan>)");
  EXPECT_EQ(m_catalogue.SourceName(door, 1), "");
  EXPECT_EQ(m_catalogue.StreamFormat(static_cast<int32_t>(door)), std::nullopt);
  EXPECT_TRUE(m_catalogue.CameraStreams(CameraKey(kEncoders, 1, 0)).empty());
  EXPECT_EQ(m_catalogue.SourceName(EventSourceKey(kEncoders, 2, 17, 0), 1), "Back Yard");
  EXPECT_EQ(m_catalogue.SourceName(EventSourceKey(0x2A0000, 200, 255, 0), 1), "Far");
  EXPECT_TRUE(m_catalogue.SerialProfiles().empty());
  EXPECT_TRUE(m_catalogue.Cases().empty());
  EXPECT_EQ(m_catalogue.PosAtmKeywords(),
            (HostSystemCatalogue::PosAtmTable{{8, {{2, "Fuel - CASH"}}}}));
}

TEST(CatalogueRebuildTest, MapsSequencedChannelsToInputs) {
  HostSystemCatalogue catalogue;
  Rebuild(catalogue, R"(<Trellan Delta="0"><Devices ID="65536"><Device Number="1">
      <Codec><Encoder Number="2">
        <Sequence><Entry Input="5"/><Entry Input="x"/><Entry Input="9"/>
          <Entry Input="12"/></Sequence>
        <Channel ID="100" Number="0" Width="640" Height="480"/>
        <Channel ID="101" Number="1"/>
        <Channel ID="102" Number="2"/>
        <Channel ID="103" Number="3"/>
        <Channel ID="104" Number="-1"/>
        <AudioChannel ID="106" Number="1"/>
      </Encoder>
      <Encoder Number="2147483647"><Channel ID="107" Number="5"/></Encoder>
      <Encoder><Channel ID="108" Number="4" Width="640" Height="480" Standard="5"/>
        <Channel Number="5"/><Channel ID="109"/></Encoder>
      <Encoder><Channel ID="40" Number="1" Width="640" Height="480" Standard="H264"/>
        <AudioChannel ID="-9" Number="1"/></Encoder>
      <Encoder><Channel ID="-5" Number="1"/></Encoder>
      </Codec></Device></Devices></Trellan>)");
  // The video input of each stream: "x" is not an entry, 107 wraps like the
  // host's 32-bit arithmetic. 103 is beyond the sequence, 104 has a negative
  // number. Audio channels are not sequenced: encoder * 16 + channel.
  const int32_t streams[] = {100, 101, 102, 107, 108, 40, -5};
  const int32_t inputs[] = {5, 9, 12, -11, 4, 1, 1};
  for (size_t i = 0; i < std::size(streams); ++i) {
    EXPECT_EQ(catalogue.StreamIdentity(streams[i]),
              (SourceIdentity{kKindVideoInput, kEncoders, 1, 0, inputs[i]}))
        << streams[i];
  }
  for (int32_t stream : {103, 104, 109}) EXPECT_EQ(catalogue.StreamIdentity(stream), std::nullopt);
  EXPECT_EQ(catalogue.StreamIdentity(106), (SourceIdentity{kKindAudioInput, kEncoders, 1, 0, 33}));
  // Of the video streams of one key, the first in signed order.
  EXPECT_EQ(catalogue.FirstVideoStreamOfKey(EventSourceKey(kEncoders, 1, 1, 0)), -5);
  EXPECT_EQ(catalogue.FirstVideoStreamOfKey(EventSourceKey(kEncoders, 1, 2, 0)), std::nullopt);
  // A format needs all five numbers.
  EXPECT_EQ(catalogue.Formats().size(), 1u);
  EXPECT_EQ(catalogue.StreamFormat(108), (StreamFormatRecord{108, 4, 640, 480, 5}));
}

}  // namespace
}  // namespace hx
