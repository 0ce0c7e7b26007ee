// Alarm to inbox with video: a camera feed from a real H.264 file, an alarm
// document, the clip muxed with the real codec libraries, the message sent by
// the real curl to a real SMTP server, and the attachment taken out of the
// received message and played by ffprobe. Also the link into the web front
// end, and what a message carries when the codec libraries are incomplete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "alertmod/host_records.h"
#include "alertmod/video/testing/clip_media.h"
#include "host/camera_feed.h"
#include "host/system_description.h"
#include "tests/manager_fixture.h"
#include "tests/support/smtp_server.h"
#include "tests/support/web_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SmtpTestServer;

using managertest::kEncoders;
constexpr int32_t kEvent = 7;
constexpr uint32_t kFrameMs = 40;  // 25 frames a second
constexpr char kSerial[] = "SN-1001";

std::string Base64Decode(const std::string& text) {
  std::string file = testing::TempDir() + "/fragment.b64";
  testsupport::WriteFile(file, text);
  return testsupport::RunCommand({"base64", "-d", file}).output;
}

class ClipEmailTest : public managertest::ManagerHostTest {
 protected:
  // A camera's stream: H.264 without B-frames, a key frame every second.
  void SetUp() override {
    ManagerHostTest::SetUp();
    m_video = dir().File("lobby.mp4");
    testsupport::MakeTestVideo(
        m_video,
        "testsrc=size=320x240:rate=25 -frames:v 250 -c:v libx264 -bf 0 -pix_fmt yuv420p "
        "-x264-params keyint=25:min-keyint=25:scenecut=0");
  }

  // Plays the file as the camera's stream on the test's clock, sending a
  // motion alarm at frame `alarmFrame`.
  void PlayWithAlarmAt(uint64_t alarmFrame) {
    refhost::FeedOptions options;
    options.path = m_video;
    options.streamId = managertest::Id(1);
    options.realTime = false;
    options.observer = [&](const refhost::FrameHeader& header, const uint8_t*) {
      clock().Advance(std::chrono::milliseconds(kFrameMs));
      if (header.sequence == alarmFrame) SendMotionAlarm();
    };
    refhost::CameraFeed feed(host(), host().Frames(), options);
    std::string error;
    ASSERT_TRUE(feed.Run(&error)) << error;
  }

  void SendMotionAlarm() {
    refhost::AlarmDocument alarm{kSerial, {}, {managertest::Request(1, 1, kEvent)}};
    alarm.requests[0].time = clock().WallSeconds();
    alarm.requests[0].source->type = 2;  // motion
    SendAlarm(alarm);
  }

  // Splits the `index`th received message into mail<index>.eml.parts;
  // returns the listing (subject and attachments).
  std::string Unpack(size_t index) {
    const std::string message = dir().File("mail" + std::to_string(index) + ".eml");
    testsupport::WriteFile(message, m_smtp.Messages().at(index).data);
    return testsupport::MailParts(message);
  }

  void SetCodecDirectory(const std::string& directory, bool reloadNow) {
    auto set = reinterpret_cast<testhooks::SetCodecLibraryDirectoryFn>(
        host().Hook("SetCodecLibraryDirectory"));
    ASSERT_NE(set, nullptr);
    host().GetDispatcher().Call([&] {
      set(directory.c_str(), reloadNow);
      return 0;
    });
  }

  // A directory of links to the system's codec libraries; the resampling
  // library's link points at `swresample`.
  std::string LibraryDirectory(const std::string& name, const std::string& swresample) {
    std::string path = dir().File(name);
    mkdir(path.c_str(), 0755);
    for (const char* lib : {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                            "libavfilter.so.8", "libswresample.so.4"}) {
      std::string target = std::string(FFMPEG_LIBDIR) + "/" + lib;
      if (std::string(lib) == "libswresample.so.4") target = swresample;
      EXPECT_EQ(symlink(target.c_str(), (path + "/" + lib).c_str()), 0);
    }
    return path;
  }

  SmtpTestServer m_smtp;
  std::string m_video;
};

// The clip plays for the captured span, and the body's link into the web
// front end points at the camera around the event. While a codec library
// lacks a symbol the message goes without a clip and says so; once the set
// is complete again the clip writer reloads it by itself. (Each library
// missing or incomplete is a row of the codec libraries' unit test.)
TEST_F(ClipEmailTest, ClipPlaysLinkPointsAtTheCameraAndLackingLibrariesSendNoClip) {
  testsupport::WebServer web;
  web.SetLoginJson(std::string("{\"list\":[{\"serial\":\"") + kSerial +
                   "\",\"id\":\"srv-7\",\"model\":\"NVR\"}]}");
  const testsupport::ProfileSetting profile{
      1, "Lobby motion", true, 4, 0, 0, "Motion on {source}", "Watch: {weblink}"};
  ASSERT_TRUE(testsupport::WriteFile(
      "notify.xml", testsupport::NotifyFile({profile}, 10, {{m_smtp.port()}},
                                            "127.0.0.1:" + std::to_string(web.port()))));
  StartHost();
  refhost::SystemDescription system;
  system.cameras = {{"Lobby", kEncoders, 1, 0, {{0, refhost::kStandardH264, 320, 240, {}}}}};
  system.events = {{kEvent, 2, refhost::EventSourceRef::Camera(kEncoders, 1, 0), {1}}};
  SendSystem(system);
  PlayWithAlarmAt(100);
  ASSERT_TRUE(m_smtp.WaitForMessages(1, 60s));
  std::string listing = Unpack(0);
  EXPECT_NE(listing.find("subject Motion on Lobby"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attachment Lobby.mov video/quicktime"), std::string::npos) << listing;

  // The module's own account of the clip: about 2 s before the alarm, 4 s
  // in all.
  std::smatch line;
  std::string log;
  for (const auto& l : host().Log().Lines()) log += l.text + "\n";
  ASSERT_TRUE(std::regex_search(
      log, line, std::regex("Lobby\\.mov, preview ([0-9.]+), length ([0-9.]+), frames ([0-9]+)")))
      << log;
  double preview = std::stod(line[1]), length = std::stod(line[2]);
  EXPECT_NEAR(preview, 2.0, 1.0);
  EXPECT_NEAR(length, 4.0, 1.0);

  std::string clip = dir().File("mail0.eml.parts/Lobby.mov");
  double played =
      std::stod("0" + testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                               "format=duration", "-of", "csv=p=0", clip})
                          .output);
  EXPECT_NEAR(played, length, 1.0) << "within one GOP of the captured span";
  EXPECT_EQ(cliptest::Probe(clip).at("codec_name"), "h264");  // fed from an H.264 MP4 file
  EXPECT_EQ(cliptest::DecodeErrors(clip), "");

  std::string body = testsupport::ReadFile(dir().File("mail0.eml.parts/body.txt"));
  std::smatch link;
  ASSERT_TRUE(std::regex_search(body, link,
                                std::regex("http://127\\.0\\.0\\.1:" + std::to_string(web.port()) +
                                           "/advanced\\.web\\?s=srv-7;#([A-Za-z0-9+/=]+)")))
      << body;
  std::string request = Base64Decode(link[1]);
  uint32_t key = managertest::Id(1);
  EXPECT_NE(request.find("\"i\":" + std::to_string(key) + ",\"t\":\"camera\""), std::string::npos)
      << request;

  SetCodecDirectory(LibraryDirectory("lacking", STUB_AV_LACKING), /*reloadNow=*/true);
  PlayWithAlarmAt(100);
  ASSERT_TRUE(m_smtp.WaitForMessages(2, 60s));
  EXPECT_EQ(Unpack(1).find("attachment"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(dir().File("mail1.eml.parts/body.txt"))
                .find("- Failed to prepare video attachment for source: \"Lobby\", "),
            std::string::npos);
  SetCodecDirectory(
      LibraryDirectory("complete", std::string(FFMPEG_LIBDIR) + "/libswresample.so.4"),
      /*reloadNow=*/false);
  PlayWithAlarmAt(100);
  ASSERT_TRUE(m_smtp.WaitForMessages(3, 60s));
  EXPECT_NE(Unpack(2).find("attachment Lobby.mov"), std::string::npos);
  ExpectFramesReturned();
}

}  // namespace
