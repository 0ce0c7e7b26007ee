// Alarm to inbox with video: a camera feed from a real H.264 file, an alarm
// document, the clip muxed with the real codec libraries, the message sent by
// the real curl to a real SMTP server, and the attachment taken out of the
// received message and played by ffprobe.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "alertmod/video/testing/clip_media.h"
#include "host/camera_feed.h"
#include "tests/manager_fixture.h"
#include "tests/support/smtp_server.h"

namespace {

using namespace std::chrono_literals;

using ClipEmailTest = managertest::ManagerHostTest;

// The camera's stream is H.264 without B-frames, a key frame every second,
// played on the test's clock with a motion alarm at frame 100. The clip plays
// for the captured span (about 2 s before the alarm, 4 s in all).
TEST_F(ClipEmailTest, ClipPlaysForTheCapturedSpan) {
  testsupport::SmtpTestServer smtp;
  const testsupport::ProfileSetting profile{1, "Lobby motion", true, 4, 0, 0, "Motion on {source}"};
  ASSERT_TRUE(testsupport::WriteFile("notify.xml",
                                     testsupport::NotifyFile({profile}, 10, {{smtp.port()}})));
  StartHost();
  refhost::SystemDescription system;
  system.cameras = {
      {"Lobby", managertest::kEncoders, 1, 0, {{0, refhost::kStandardH264, 320, 240, {}}}}};
  system.events = {{7, 2, refhost::EventSourceRef::Camera(managertest::kEncoders, 1, 0), {1}}};
  SendSystem(system);

  refhost::FeedOptions options;
  options.path = dir().File("lobby.mp4");
  testsupport::MakeTestVideo(
      options.path,
      "testsrc=size=320x240:rate=25 -frames:v 250 -c:v libx264 -bf 0 -pix_fmt yuv420p "
      "-x264-params keyint=25:min-keyint=25:scenecut=0");
  options.streamId = managertest::Id(1);
  options.realTime = false;
  options.observer = [&](const refhost::FrameHeader& header, const uint8_t*) {
    clock().Advance(40ms);
    if (header.sequence != 100) return;
    refhost::AlarmDocument alarm{"SN-1001", {}, {managertest::Request(1, 1, 7)}};  // event 7
    alarm.requests[0].time = clock().WallSeconds();
    alarm.requests[0].source->type = 2;  // motion
    SendAlarm(alarm);
  };
  refhost::CameraFeed feed(host(), host().Frames(), options);
  std::string error;
  ASSERT_TRUE(feed.Run(&error)) << error;
  ASSERT_TRUE(smtp.WaitForMessages(1, 60s));
  const std::string message = dir().File("mail.eml");
  testsupport::WriteFile(message, smtp.Messages().at(0).data);
  const std::string listing = testsupport::MailParts(message);
  EXPECT_NE(listing.find("attachment Lobby.mov video/quicktime"), std::string::npos) << listing;

  // The log states the span captured; the clip plays for it, within one GOP.
  std::string log;
  for (const auto& l : host().Log().Lines()) log += l.text + "\n";
  std::smatch line;
  ASSERT_TRUE(
      std::regex_search(log, line, std::regex("Lobby\\.mov, preview ([0-9.]+), length ([0-9.]+)")))
      << log;
  EXPECT_NEAR(std::stod(line[1]), 2.0, 1.0);
  EXPECT_NEAR(std::stod(line[2]), 4.0, 1.0);
  const std::string clip = message + ".parts/Lobby.mov";
  const std::string played = testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                                      "format=duration", "-of", "csv=p=0", clip})
                                 .output;
  EXPECT_NEAR(std::stod("0" + played), std::stod(line[2]), 1.0);
  EXPECT_EQ(cliptest::Probe(clip).at("codec_name"), "h264");
  EXPECT_EQ(cliptest::DecodeErrors(clip), "");

  ExpectFramesReturned();
}

}  // namespace
