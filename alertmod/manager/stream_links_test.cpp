#include "alertmod/manager/stream_links.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "alertmod/platform/testing/manual_env.h"
#include "alertmod/video/video_buffer.h"
#include "host/system_description.h"
#include "tests/support/fake_host.h"

namespace hx {
namespace {

using refhost::CameraDescription;
using refhost::HostStreamId;
using refhost::StreamDescription;

constexpr int32_t kPlugin = 0x10000;
constexpr int32_t kJpeg = refhost::kStandardJpeg;
constexpr int32_t kH264 = refhost::kStandardH264;

StreamDescription Stream(int32_t context, int32_t standard, int32_t width, int32_t height,
                         std::optional<int32_t> number = std::nullopt) {
  return StreamDescription{context, standard, width, height, number};
}

uint32_t Id(int32_t device, int32_t input, int32_t context = 0) {
  return HostStreamId(kPlugin, device, input, context);
}

// The same identifier as the buffer's stream number.
int32_t StreamId(int32_t device, int32_t input, int32_t context = 0) {
  return static_cast<int32_t>(Id(device, input, context));
}

// Cameras whose still-image streams differ in size and numbering.
HostSystemCatalogue MakeCatalogue() {
  refhost::SystemDescription system;
  CameraDescription twoStills{"Two stills", kPlugin, 1, 0, {}};
  twoStills.streams = {Stream(0, kH264, 1280, 720), Stream(1, kJpeg, 640, 480),
                       Stream(2, kJpeg, 320, 240)};
  CameraDescription stillMain{"Still main", kPlugin, 2, 0, {Stream(0, kJpeg, 800, 600)}};
  // Input 15 lets a stream go without a valid number.
  CameraDescription unnumbered{"Unnumbered", kPlugin, 3, 15, {}};
  unnumbered.streams = {Stream(0, kH264, 1280, 720), Stream(1, kJpeg, 160, 120, -1),
                        Stream(2, kJpeg, 1024, 768)};
  CameraDescription videoOnly{"Video only", kPlugin, 4, 0, {Stream(0, kH264, 1280, 720)}};
  CameraDescription extraVideo{"Extra video", kPlugin, 5, 0, {}};
  extraVideo.streams = {Stream(0, kJpeg, 640, 480), Stream(1, kH264, 1920, 1080)};
  system.cameras = {twoStills, stillMain, unnumbered, videoOnly, extraVideo};
  TiXmlDocument document;
  document.Parse(refhost::BuildSystemDocument(system).c_str());
  HostSystemCatalogue catalogue;
  catalogue.RebuildCatalogue(*document.RootElement());
  return catalogue;
}

class StreamLinksTest : public ::testing::Test {
 protected:
  // Wants `sources` and links them.
  void Want(std::set<uint32_t> sources) {
    wanted.MutableSources() = std::move(sources);
    RelinkStreams(wanted, catalogue, buffer);
  }

  testsupport::FakeHost host;
  HostSystemCatalogue catalogue = MakeCatalogue();
  platform::ManualEnv env;
  VideoBuffer buffer{host.callback(), env};
  WantedVideo wanted;
};

TEST_F(StreamLinksTest, CompressedSourcesAreLinkedToTheirSmallestNumberedStill) {
  static const char frame[100] = {};
  ASSERT_TRUE(buffer.AddFrame(StreamId(9, 0), kKeyFrameType, 0, frame, 100, StreamFormat{}));
  Want({Id(1, 0), Id(2, 0), Id(3, 15), Id(4, 0), Id(5, 0, 1), Id(9, 0)});

  std::vector<std::pair<uint32_t, int32_t>> links;
  for (const auto& link : wanted.Links()) links.emplace_back(link.first, link.second.ID);
  const std::vector<std::pair<uint32_t, int32_t>> expected = {{Id(1, 0), StreamId(1, 0, 2)},
                                                              {Id(3, 15), StreamId(3, 15, 2)},
                                                              {Id(5, 0, 1), StreamId(5, 0)}};
  EXPECT_EQ(links, expected);
  // A source without a described stream cannot be buffered.
  EXPECT_EQ(buffer.FindStream(StreamId(9, 0)), nullptr);

  for (uint32_t key : {Id(1, 0, 2), Id(2, 0), Id(4, 0), Id(5, 0)}) {
    EXPECT_TRUE(wanted.Wants(key)) << std::hex << key;
  }
  for (uint32_t key : {Id(1, 0), Id(1, 0, 1), Id(3, 15, 1), Id(5, 0, 1), Id(6, 0)}) {
    EXPECT_FALSE(wanted.Wants(key)) << std::hex << key;
  }

  // A source maps to its linked stream, or else its own, with a warning when
  // no stream is described for it.
  auto map = [&](uint32_t source) {
    return MapSourceToStream(source, catalogue, wanted, host.callback());
  };
  EXPECT_EQ(map(Id(1, 0)), StreamId(1, 0, 2));
  EXPECT_EQ(map(Id(2, 0)), StreamId(2, 0));
  EXPECT_TRUE(host.LogTexts(50).empty());
  EXPECT_EQ(map(Id(7, 3)), StreamId(7, 3));
  EXPECT_EQ(host.LogTexts(50),
            std::vector<std::string>{"Unable to map video input to stream/ channel id to locate "
                                     "video frame"});
}

}  // namespace
}  // namespace hx
