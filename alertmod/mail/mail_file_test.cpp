#include "alertmod/mail/mail_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The zone of the expected texts, set with putenv: the Windows C runtime
// has no setenv.
constexpr char kTimeZone[] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";

// The composition time of every message: 2024-01-02 09:00:00 UTC.
constexpr int64_t kCompositionTime = 1704186000;

// `text` with the Date line's zone "(CET)" named as this C runtime names the
// zone of kTimeZone: Wine's keeps only two letters of the name in TZ.
std::string InTestZone(std::string text) {
  const std::time_t time = kCompositionTime;
  char name[16] = "";
  std::strftime(name, sizeof(name), " (%Z)\r\n", std::localtime(&time));
  const size_t at = text.find(" (CET)\r\n");
  return at == std::string::npos ? text : text.replace(at, 8, name);
}

// Deterministic bytes that exercise every byte value.
std::string Bytes(size_t count, uint32_t state) {
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  return bytes;
}

class MailFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    putenv(const_cast<char*>(kTimeZone));
    tzset();
    setlocale(LC_ALL, "C");
    ASSERT_TRUE(std::filesystem::create_directory("data"));
  }

  static NotifyWorkItem Item() {
    NotifyWorkItem item(kWorkItemNotification);
    item.profile.from = "Front Desk <desk@example.com>";
    item.profile.to = {"ops@example.com", "Night Shift <night@example.com>"};
    item.profile.cc = {"boss@example.com"};
    item.profile.bcc = {"Audit <audit@example.com>"};
    item.profile.subject = "Motion on Lobby";
    item.profile.body = "Motion was detected.\r\nSecond line.\n";
    item.eventTime = 1700000000;
    item.milliseconds = 250;
    return item;
  }

  // Composes `item` as sequence 7 into m_mail; true when that succeeds.
  bool Composes(const NotifyWorkItem& item, const std::vector<MailAttachment>& attachments = {},
                uint32_t part = 0, uint32_t total = 1) {
    NotifyFileStreamImpl stream(m_host.callback(), *platform::SystemEnvForTests());
    m_mail = MailFile();
    m_attachments = attachments;
    return ComposeMailFile(item, attachments, part, total, 7, kCompositionTime, stream, m_mail);
  }
  // Writes `bytes` as an attachment file in the data directory.
  static MailAttachment Attachment(const std::string& name, const std::string& bytes) {
    std::string path = "data/" + name;
    EXPECT_TRUE(WriteFile(path, bytes));
    return MailAttachment{true, path, ""};
  }

  // What Python's email package makes of the last message, comparing each
  // attachment with its original (with an empty file where that is gone).
  std::string MimeCheck() {
    std::vector<std::string> command = {"/usr/bin/python3", ALERTMOD_MAIL_TESTDATA "/mime_check.py",
                                        m_mail.path};
    for (const MailAttachment& entry : m_attachments) {
      if (entry.include) command.push_back(FileExists(entry.file) ? entry.file : "/dev/null");
    }
    const testsupport::CommandOutcome check = testsupport::RunCommand(command);
    EXPECT_EQ(check.status, 0) << check.output;
    return check.output;
  }

  // Compares `content` with testdata/`name`; ALERTMOD_UPDATE_GOLDEN=1 rewrites
  // it.
  static void ExpectGolden(const std::string& name, const std::string& content) {
    std::string path = std::string(ALERTMOD_MAIL_TESTDATA "/") + name;
    ASSERT_TRUE(getenv("ALERTMOD_UPDATE_GOLDEN") == nullptr || WriteFile(path, content));
    EXPECT_EQ(content, InTestZone(ReadFile(path))) << name;
  }

  testsupport::TempDir m_dir;
  testsupport::ScopedChdir m_chdir{m_dir.path()};
  testsupport::FakeHost m_host;
  MailFile m_mail;
  std::vector<MailAttachment> m_attachments;
};

// Each message's bytes against the golden NAME.eml and what Python's email
// package reads in it against NAME.parsed. Blind copies go to the envelope
// only (FaultInjectionTest.DeliveryOverEachTransport reads the envelope); a
// header line would show them to everybody else. The messages of split
// attachments are too large for a golden file: Python compares their
// attachments with the originals.
TEST_F(MailFileTest, GoldenMessages) {
  constexpr size_t kMiB = 1048576;
  struct Case {
    std::string name;
    std::vector<MailAttachment> attachments;
    uint32_t part = 0;  // of 2; 0: a message of one part
  };
  const Case cases[] = {
      {"plain", {}},
      {"jpeg", {Attachment("Lobby.jpg", "\xFF\xD8\xFF\xE0" + Bytes(196, 1))}},
      {"failed_attachment",
       {{false, "data/Door.mov", "Failed to prepare video attachment for source: \"Door\", "},
        Attachment("Yard.mp4", Bytes(300, 2)),
        {true, "data/gone.mov", ""}}},
      // Base64 lines of 76 characters: one whole line, and two whole lines
      // then one byte padded.
      {"base64_57", {Attachment("b.jpg", std::string(57, 'B'))}},
      {"base64_115", {Attachment("a.jpg", std::string(115, 'A'))}},
      // The parts SplitAttachments makes of 6, 6 and 3 MiB at a limit of 10.
      {"split_first", {Attachment("Lobby.mov", Bytes(6 * kMiB, 10))}, 1},
      {"split_second",
       {Attachment("Yard.mov", Bytes(6 * kMiB, 11)), Attachment("Door.jpg", Bytes(3 * kMiB, 12))},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Composes(Item(), c.attachments, c.part, c.part > 0 ? 2 : 1));
    const std::string content = ReadFile(m_mail.path);
    EXPECT_EQ(m_mail.size, content.size());
    if (c.part == 0) ExpectGolden(c.name + ".eml", content);
    ExpectGolden(c.name + ".parsed", MimeCheck());
  }
}

TEST_F(MailFileTest, LineBreaksCannotForgeHeaders) {
  NotifyWorkItem item = Item();
  item.profile.subject = "Alarm\r\nBcc: spy@evil.com\nX-Forged: 1";
  ASSERT_TRUE(Composes(item, {Attachment("a\r\nX-Evil: 3.jpg", "xyz")}));
  const std::string check = MimeCheck();
  EXPECT_NE(check.find("header Subject: Alarm  Bcc: spy@evil.com X-Forged: 1\n"),
            std::string::npos);
  EXPECT_NE(check.find("part image/jpeg a  X-Evil: 3.jpg base64 3 SAME"), std::string::npos);
  EXPECT_EQ(check.find("header Bcc"), std::string::npos) << check;
  EXPECT_EQ(check.find("header X-"), std::string::npos) << check;
}

// A message fails without an address for its sender or a recipient, and
// when the volume is full, whether the write fails partway through or only
// when the stream flushes at the close.
TEST_F(MailFileTest, MessageWithoutAnAddressOrRoomFails) {
  NotifyWorkItem noFrom = Item(), badBcc = Item();
  noFrom.profile.from = "Front Desk";
  badBcc.profile.bcc = {"x@"};
  for (const NotifyWorkItem& item : {noFrom, badBcc}) EXPECT_FALSE(Composes(item));
  ASSERT_TRUE(Composes(Item()));
  const std::string path = m_mail.path;  // the same name again for the same item
  for (size_t bytes : {size_t{0}, size_t{5000000}}) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
    EXPECT_FALSE(Composes(Item(), {Attachment("big.jpg", Bytes(bytes, 3))})) << bytes;
  }
}

// The address found in a text; longer than a header line may be, the text
// is rejected before the pattern engine, whose recursion would otherwise
// overflow the stack.
TEST_F(MailFileTest, ExtractAddress) {
  std::string text = "\"Ops\" <o.p+s!#$%&'*/=?^_`{|}~-@mail-1.example.com>", twice = "x@@y.com z@w";
  EXPECT_TRUE(ExtractAddress(text) && ExtractAddress(twice));
  EXPECT_EQ(text + " " + twice, "o.p+s!#$%&'*/=?^_`{|}~-@mail-1.example.com z@w");
  std::string huge = std::string(200000, 'a') + "@x.com";
  EXPECT_FALSE(ExtractAddress(huge));
}

// The data directory is known from its first use (each case runs in a
// process of its own) until it is cleared; clearing removes message files
// only.
TEST_F(MailFileTest, ClearDataDirectoryRemovesOnlyMessageFiles) {
  {
    testsupport::TempDir other;
    testsupport::ScopedChdir move(other.path());
    EXPECT_EQ(DataDirectory(), other.path() + "/data");
    testsupport::ScopedChdir back(m_dir.path());
    EXPECT_EQ(DataDirectory(), other.path() + "/data");
  }
  // Each file and whether it stays.
  const std::pair<std::string, bool> files[] = {{"data/notify-mail-3-1-2-0", false},
                                                {"data/notify-mailx", true},
                                                {"data/x-notify-mail-1", true}};
  for (const auto& [name, kept] : files) ASSERT_TRUE(WriteFile(name, "x"));
  ClearDataDirectory(m_host.callback());
  for (const auto& [name, kept] : files) EXPECT_EQ(FileExists(name), kept) << name;
}

}  // namespace
}  // namespace hx
