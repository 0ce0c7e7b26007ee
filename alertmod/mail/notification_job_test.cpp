#include "alertmod/mail/notification_job.h"

#include <gtest/gtest.h>

#include "alertmod/mail/delivery_test_util.h"
#include "alertmod/mail/mail_file.h"
#include "alertmod/video/video_email_stream.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

constexpr uint64_t kMiB = 1048576;

// Writes a file of the clip's byte count for every attachment but Lobby's,
// remembering the paths it was asked to write.
class RecordingWriter final : public IAttachmentWriter {
 public:
  bool WriteVideo(const VideoSource& source, const std::string& path) override {
    return WriteJpeg(*source.stream, path);
  }
  bool WriteJpeg(const CVideoEmailStream& stream, const std::string& path) override {
    paths.push_back(path);
    return path.find("Lobby") == std::string::npos &&
           testsupport::WriteFile(path, std::string(stream.ByteCount(), 'v'));
  }

  std::vector<std::string> paths;
};

class NotificationJobTest : public ::testing::Test {
 protected:
  NotificationJobTest()
      : m_chdir(m_dir.path()), m_helper(m_host), m_stream(m_host.callback(), m_env) {
    m_item.profile.id = 3;
    m_item.profile.from = "alarm@example.com";
    m_item.profile.to = {"guard@example.com"};
    m_item.profile.body = "Look";
    m_item.profile.attach = true;
    m_item.profile.sizeLimit = 10 * kMiB;
    m_item.servers = {SmtpServer{}};
    m_item.eventTime = 1767225600;
  }
  // A source whose finished clip of `codec` holds two frames of `frameBytes`
  // bytes, a key frame first (none when 0).
  void AddSource(const std::string& name, uint32_t codec, uint32_t frameBytes) {
    static std::vector<std::unique_ptr<std::string>> buffers;  // outlive the clips
    StreamFormat format;
    format.codec = codec;
    auto clip = std::make_shared<CVideoEmailStream>(format, 1ull << 40, 0, 1u << 30, nullptr);
    for (uint32_t arrival : {0, 40}) {
      if (frameBytes == 0) break;
      buffers.push_back(std::make_unique<std::string>(frameBytes, 'f'));
      VideoFrame frame;
      frame.arrivalMs = arrival;
      frame.frameType = arrival == 0 ? kKeyFrameType : 0;
      frame.data = std::make_shared<FrameData>(nullptr, buffers.back()->data(), frameBytes);
      clip->OfferFrame(frame);
    }
    clip->Finish();
    m_item.videoSources.push_back(VideoSource{1, name, clip});
  }
  void Run() { RunNotificationJob(m_item, m_helper, m_stream, 100, m_writer); }
  // The message file handed to the transfer tool in run `run`.
  std::string SentPath(size_t run) {
    const auto& args = m_helper.runs.at(run);
    return args[args.size() - 2];
  }

  testsupport::TempDir m_dir;
  testsupport::ScopedChdir m_chdir;
  testsupport::FakeHost m_host;
  platform::ManualEnv m_env;
  ScriptedHelper m_helper;
  NotifyFileStreamImpl m_stream;
  RecordingWriter m_writer;
  NotifyWorkItem m_item{kWorkItemNotification};
};

// Unsafe characters in a source's name are replaced; the extension follows
// the codec. A clip that cannot be written is named in the body and the log
// instead of attached; a clip without frames is not even written. The clip's
// line in the log and the real writer are the clip e-mail test's.
TEST_F(NotificationJobTest, AttachmentsAreNamedOrListedInTheBody) {
  AddSource(std::string("a?b<c>d\\e:f*g|h\"i/\t\x01", 20), 4, 100);
  AddSource("Gate", 6, 100);
  AddSource("Still", 0, 100);
  AddSource("", 5, 100);
  AddSource("Empty", 5, 0);
  AddSource("Lobby", 5, 100);
  Run();
  const std::string dir = DataDirectory() + "/";
  EXPECT_EQ(m_writer.paths,
            (std::vector<std::string>{dir + "a_b_c_d_e_f_g_h_i___.mov", dir + "Gate.mp4",
                                      dir + "Still.jpg", dir + "default.mov", dir + "Lobby.mov"}));
  ASSERT_EQ(m_helper.messages.size(), 1u);
  const std::string& sent = m_helper.messages[0];
  const std::string line = "Failed to prepare video attachment for source: ";
  EXPECT_NE(sent.find("Look\r\n- " + line + "\"Empty\", \r\n- " + line + "\"Lobby\", \r\n--"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("filename=\"Lobby.mov\""), std::string::npos);
  EXPECT_TRUE(m_host.LogContains(line + "\"Lobby\", "));
}

// Parts are sent one by one; a part that fails is queued on its own, and the
// profile's status is that of the whole.
TEST_F(NotificationJobTest, LargeAttachmentsAreSplitIntoParts) {
  AddSource("a", 5, 3 * kMiB);
  AddSource("b", 5, 3 * kMiB);
  AddSource("c", 5, 3 * kMiB / 2);
  m_helper.exitCodes = {7, 0};
  Run();
  ASSERT_EQ(m_helper.runs.size(), 2u);
  EXPECT_NE(SentPath(0).find("-Part-1-of-2"), std::string::npos);
  EXPECT_NE(SentPath(1).find("-Part-2-of-2"), std::string::npos);
  EXPECT_EQ(m_helper.messages[0].find("filename=\"b.mov\""), std::string::npos);
  EXPECT_NE(m_helper.messages[1].find("filename=\"c.mov\""), std::string::npos);
  EXPECT_EQ(m_helper.statuses, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
  EXPECT_EQ(m_helper.Retries().Size(), 1u);
}

// A profile without attachments writes none; each run reports its outcome.
TEST_F(NotificationJobTest, SequenceRestartsWhenTheQueueIsEmpty) {
  m_item.profile.attach = false;
  AddSource("Lobby", 5, 100);
  m_helper.exitCodes = {7, 0, 0};
  Run();  // queued: sequence 1
  Run();  // sent while one waits: the sequence stays
  m_helper.Retries().Clear(m_helper, m_stream);
  Run();  // sent with nothing waiting: the sequence starts again
  EXPECT_EQ(m_helper.Retries().Sequence(), 0u);
  EXPECT_EQ(m_helper.statuses, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {3, 0}, {3, 0}}));
  const std::string name = "./data/notify-mail-3-1767225600-0-";
  EXPECT_EQ(SentPath(0), name + "0");
  EXPECT_EQ(SentPath(1), name + "1");
  EXPECT_EQ(SentPath(2), name + "1");
  EXPECT_TRUE(m_writer.paths.empty());
}

}  // namespace
}  // namespace hx
