#include "alertmod/manager/stream_links.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>
#include <set>
#include <vector>

#include "alertmod/platform/testing/manual_env.h"
#include "alertmod/video/video_buffer.h"
#include "host/system_description.h"
#include "tests/support/fake_host.h"

namespace hx {
namespace {

using refhost::HostStreamId;

constexpr int32_t kPlugin = 0x10000;
constexpr int32_t kH264 = refhost::kStandardH264;

uint32_t Id(int32_t device, int32_t input, int32_t context = 0) {
  return HostStreamId(kPlugin, device, input, context);
}

// The same identifier as the buffer's stream number.
int32_t StreamId(int32_t device, int32_t input, int32_t context = 0) {
  return static_cast<int32_t>(Id(device, input, context));
}

using S = refhost::StreamDescription;

// A JPEG stream of `context`.
S Stream(int32_t context, int32_t width, int32_t height, std::optional<int32_t> number = {}) {
  return S{context, refhost::kStandardJpeg, width, height, number};
}

// Cameras whose still-image streams differ in size and numbering; an H.264
// main stream is the description's default.
HostSystemCatalogue MakeCatalogue() {
  refhost::SystemDescription system;
  system.cameras = {
      {"Two stills", kPlugin, 1, 0, {S{}, Stream(1, 640, 480), Stream(2, 320, 240)}},
      {"Still main", kPlugin, 2, 0, {Stream(0, 800, 600)}},
      // Input 15 lets a stream go without a valid number.
      {"Unnumbered", kPlugin, 3, 15, {S{}, Stream(1, 160, 120, -1), Stream(2, 1024, 768)}},
      {"Video only", kPlugin, 4, 0, {S{}}},
      {"Extra", kPlugin, 5, 0, {Stream(0, 640, 480), S{1, kH264, 1920, 1080, {}}}}};
  TiXmlDocument document;
  document.Parse(refhost::BuildSystemDocument(system).c_str());
  HostSystemCatalogue catalogue;
  catalogue.RebuildCatalogue(*document.RootElement());
  return catalogue;
}

TEST(StreamLinksTest, CompressedSourcesAreLinkedToTheirSmallestNumberedStill) {
  testsupport::FakeHost host;
  const HostSystemCatalogue catalogue = MakeCatalogue();
  platform::ManualEnv env;
  VideoBuffer buffer{host.callback(), env};
  static const char frame[100] = {};
  ASSERT_TRUE(buffer.AddFrame(StreamId(9, 0), kKeyFrameType, 0, frame, 100, StreamFormat{}));
  WantedVideo wanted;
  wanted.MutableSources() = {Id(1, 0), Id(2, 0), Id(3, 15), Id(4, 0), Id(5, 0, 1), Id(9, 0)};
  RelinkStreams(wanted, catalogue, buffer);

  std::vector<std::pair<uint32_t, int32_t>> links;
  for (const auto& link : wanted.Links()) links.emplace_back(link.first, link.second.ID);
  EXPECT_EQ(links, (std::vector<std::pair<uint32_t, int32_t>>{{Id(1, 0), StreamId(1, 0, 2)},
                                                              {Id(3, 15), StreamId(3, 15, 2)},
                                                              {Id(5, 0, 1), StreamId(5, 0)}}));
  // A source without a described stream cannot be buffered.
  EXPECT_EQ(buffer.FindStream(StreamId(9, 0)), nullptr);

  for (uint32_t key : {Id(1, 0, 2), Id(2, 0), Id(4, 0), Id(5, 0)}) EXPECT_TRUE(wanted.Wants(key));
  for (uint32_t key : {Id(1, 0), Id(1, 0, 1), Id(3, 15, 1), Id(5, 0, 1), Id(6, 0)}) {
    EXPECT_FALSE(wanted.Wants(key));
  }

  // A source maps to its linked stream, or else its own.
  EXPECT_EQ(MapSourceToStream(Id(1, 0), catalogue, wanted, host.callback()), StreamId(1, 0, 2));
  EXPECT_EQ(MapSourceToStream(Id(2, 0), catalogue, wanted, host.callback()), StreamId(2, 0));
  EXPECT_EQ(MapSourceToStream(Id(7, 3), catalogue, wanted, host.callback()), StreamId(7, 3));
}

}  // namespace
}  // namespace hx
