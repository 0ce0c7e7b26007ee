#include "alertmod/mail/mail_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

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
constexpr char kBoundaryLine[] = "--b1914efc629febb89915e8a6f83ba6eb";
constexpr char kMessagePath[] = "./data/notify-mail-3-1700000000-250-7";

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
std::string Bytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t state = seed;
  for (char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A message with every attachment body cut to its first and last line and
// the number of lines between, so that a large message can be compared with a
// small golden file.
std::string ElideAttachments(const std::string& text) {
  const std::string marker = "Content-Disposition: attachment";
  const std::string closing = std::string("\r\n") + kBoundaryLine;
  std::string result;
  size_t copied = 0;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    size_t begin = text.find("\r\n\r\n", at) + 4;
    size_t end = text.find(closing, begin);
    std::vector<std::string> lines;
    for (size_t line = begin; line < end;) {
      size_t next = std::min(text.find('\n', line), end);
      lines.push_back(text.substr(line, next - line + (next < end ? 1 : 0)));
      line = next + 1;
    }
    result.append(text, copied, begin - copied);
    if (lines.size() > 2) {
      lines[1] = "[" + std::to_string(lines.size() - 2) + " lines]\r\n" + lines.back();
      lines.resize(2);
    }
    for (const std::string& line : lines) result += line;
    copied = at = end;
  }
  return result + text.substr(copied);
}

class MailFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    putenv(const_cast<char*>(kTimeZone));
    tzset();
    setlocale(LC_ALL, "C");
    m_chdir = std::make_unique<testsupport::ScopedChdir>(m_dir.path());
    ASSERT_TRUE(std::filesystem::create_directory("data"));
  }

  static NotifyWorkItem Item() {
    NotifyWorkItem item(kWorkItemNotification);
    item.profile.id = 3;
    item.profile.description = "Front door";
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
    return ComposeMailFile(item, attachments, part, total, 7, kCompositionTime, stream, m_mail);
  }
  // Composes `item` and returns the file's content.
  std::string Compose(const NotifyWorkItem& item, const std::vector<MailAttachment>& attachments,
                      uint32_t part = 0, uint32_t total = 1) {
    EXPECT_TRUE(Composes(item, attachments, part, total));
    std::string content = ReadFile(m_mail.path);
    EXPECT_EQ(m_mail.size, content.size());
    return content;
  }

  // Writes `bytes` as an attachment file in the data directory.
  static MailAttachment Attachment(const std::string& name, const std::string& bytes) {
    std::string path = "data/" + name;
    EXPECT_TRUE(WriteFile(path, bytes));
    return MailAttachment{true, path, ""};
  }

  // What Python's email package makes of the message file at `path`.
  static std::string MimeCheck(const std::string& path, const std::vector<std::string>& files) {
    std::vector<std::string> command = {"/usr/bin/python3", ALERTMOD_MAIL_TESTDATA "/mime_check.py",
                                        path};
    command.insert(command.end(), files.begin(), files.end());
    const testsupport::CommandOutcome check = testsupport::RunCommand(command);
    EXPECT_EQ(check.status, 0) << check.output;
    return check.output;
  }

  // Compares `content` with testdata/`name`; ALERTMOD_UPDATE_GOLDEN=1 rewrites it.
  static void ExpectGolden(const std::string& name, const std::string& content) {
    std::string path = std::string(ALERTMOD_MAIL_TESTDATA "/") + name;
    if (getenv("ALERTMOD_UPDATE_GOLDEN") != nullptr) {
      ASSERT_TRUE(WriteFile(path, content));
    }
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_EQ(content, InTestZone(ReadFile(path))) << name;
  }

  testsupport::TempDir m_dir;
  std::unique_ptr<testsupport::ScopedChdir> m_chdir;
  testsupport::FakeHost m_host;
  MailFile m_mail;
};

// Each message's envelope, its bytes against the golden NAME.eml and what
// Python's email package reads in it against NAME.parsed. Blind copies go to
// the envelope only; a header line would show them to everybody else.
TEST_F(MailFileTest, GoldenMessages) {
  constexpr size_t kMiB = 1048576;
  struct Case {
    std::string name;
    std::vector<MailAttachment> attachments;
    std::vector<std::string> files;  // the originals, for the parser to compare
    uint32_t part = 0;
    uint32_t total = 1;
  };
  const Case cases[] = {
      {"plain", {}, {}},
      {"jpeg", {Attachment("Lobby.jpg", "\xFF\xD8\xFF\xE0" + Bytes(196, 1))}, {"data/Lobby.jpg"}},
      {"failed_attachment",
       {{false, "data/Door.mov", "Failed to prepare video attachment for source: \"Door\", "},
        Attachment("Yard.mp4", Bytes(300, 2)),
        {true, "data/gone.mov", ""}},
       {"data/Yard.mp4", "/dev/null"}},
      // Base64 lines of 76 characters: one whole line, and two whole lines
      // then one byte padded.
      {"base64_57", {Attachment("b.jpg", std::string(57, 'B'))}, {"data/b.jpg"}},
      {"base64_115", {Attachment("a.jpg", std::string(115, 'A'))}, {"data/a.jpg"}},
      // The parts SplitAttachments makes of 6, 6 and 3 MiB at a limit of 10;
      // their golden files hold the attachments cut short.
      {"split_first", {Attachment("Lobby.mov", Bytes(6 * kMiB, 10))}, {"data/Lobby.mov"}, 1, 2},
      {"split_second",
       {Attachment("Yard.mov", Bytes(6 * kMiB, 11)), Attachment("Door.jpg", Bytes(3 * kMiB, 12))},
       {"data/Yard.mov", "data/Door.jpg"},
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = Compose(Item(), c.attachments, c.part, c.total);
    EXPECT_EQ(m_mail.path,
              kMessagePath +
                  (c.total == 1 ? std::string() : "-Part-" + std::to_string(c.part) + "-of-2"));
    EXPECT_EQ(m_mail.sender, "desk@example.com");
    EXPECT_EQ(m_mail.recipients,
              (std::vector<std::string>{"ops@example.com", "night@example.com", "boss@example.com",
                                        "audit@example.com"}));
    EXPECT_EQ(content.find("audit@"), std::string::npos);
    ExpectGolden(c.name + ".eml", c.total == 1 ? content : ElideAttachments(content));
    ExpectGolden(c.name + ".parsed", MimeCheck(m_mail.path, c.files));
  }
}

TEST_F(MailFileTest, LineBreaksCannotForgeHeaders) {
  NotifyWorkItem item = Item();
  item.profile.subject = "Alarm\r\nBcc: spy@evil.com\nX-Forged: 1";
  item.profile.body = "Body\r\nX-Not-A-Header: 2\r\n";
  std::string content = Compose(item, {Attachment("a\r\nX-Evil: 3.jpg", "xyz")});
  EXPECT_NE(content.find("Subject: Alarm  Bcc: spy@evil.com X-Forged: 1\r\n"), std::string::npos);
  EXPECT_NE(content.find("\r\nBody\r\nX-Not-A-Header: 2\r\n"), std::string::npos);
  std::string check = MimeCheck(m_mail.path, {"data/a\r\nX-Evil: 3.jpg"});
  EXPECT_EQ(check.find("header Bcc"), std::string::npos) << check;
  EXPECT_EQ(check.find("header X-"), std::string::npos) << check;
  EXPECT_NE(check.find("part image/jpeg a  X-Evil: 3.jpg base64 3 SAME"), std::string::npos)
      << check;
}

TEST_F(MailFileTest, CompositionFailures) {
  struct Case {
    const char* name;
    std::string from;
    std::vector<std::string> to;
    std::vector<std::string> bcc;
    std::string written;  // the partial file left behind
  };
  const Case cases[] = {
      {"from", "Front Desk", {"a@x.com"}, {}, ""},
      {"to", "d@x.com", {"a@x.com", "nobody"}, {}, "From: d@x.com\r\nTo: a@x.com,"},
      {"bcc",
       "d@x.com",
       {},
       {"x@"},
       "From: d@x.com\r\nDate: Tue, 02 Jan 2024 10:00:00 +0100 (CET)\r\n"},
  };
  for (const Case& c : cases) {
    NotifyWorkItem item = Item();
    item.profile.from = c.from;
    item.profile.to = c.to;
    item.profile.cc.clear();
    item.profile.bcc = c.bcc;
    EXPECT_FALSE(Composes(item)) << c.name;
    EXPECT_EQ(ReadFile(kMessagePath), InTestZone(c.written)) << c.name;
  }
  // Whatever the stream still buffers reaches the disk at the close; a full
  // volume there must fail the message instead of sending it truncated.
  for (size_t bytes : {size_t{0}, size_t{5000000}}) {
    std::filesystem::remove(kMessagePath);
    std::filesystem::create_symlink("/dev/full", kMessagePath);
    EXPECT_FALSE(Composes(Item(), {Attachment("big.jpg", Bytes(bytes, 3))})) << bytes;
  }
}

TEST_F(MailFileTest, ExtractAddress) {
  struct Case {
    std::string text;
    bool found;
    std::string result;
  };
  const Case cases[] = {
      {"desk@example.com", true, "desk@example.com"},
      {"Front Desk <desk@example.com>", true, "desk@example.com"},
      {"\"Ops\" <o.p+s!#$%&'*/=?^_`{|}~-@mail-1.example.com>", true,
       "o.p+s!#$%&'*/=?^_`{|}~-@mail-1.example.com"},
      {"x@@y.com z@w", true, "z@w"},
      {"@example.com", false, "@example.com"},
      {"nobody", false, "nobody"},
      // Longer than a header line may be: rejected before the pattern engine,
      // whose recursion would otherwise overflow the stack.
      {std::string(998 - 6, 'a') + "@x.com", true, std::string(998 - 6, 'a') + "@x.com"},
      {std::string(200000, 'a') + "@x.com", false, std::string(200000, 'a') + "@x.com"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ExtractAddress(text), c.found) << c.text.substr(0, 60);
    EXPECT_EQ(text, c.result) << c.text.substr(0, 60);
  }
}

TEST(SplitAttachmentsTest, Groups) {
  auto ok = [](const char* file, uint64_t bytes) {
    return PreparedAttachment{{true, file, ""}, bytes};
  };
  auto failed = [](const char* file) { return PreparedAttachment{{false, file, "failed"}, 999}; };
  struct Case {
    const char* name;
    std::vector<PreparedAttachment> prepared;
    int64_t limit;
    std::vector<std::vector<std::string>> files;
  };
  const Case cases[] = {
      {"nothing", {}, 10, {{}}},
      {"exactly the limit", {ok("a", 6), ok("b", 4)}, 10, {{"a", "b"}}},
      {"negative is no limit", {ok("a", 60), ok("b", 60)}, -1, {{"a", "b"}}},
      {"large one alone", {ok("a", 2), ok("b", 30), ok("c", 2)}, 10, {{"a"}, {"b"}, {"c"}}},
      {"first too large, then failed", {ok("a", 30), failed("x")}, 10, {{}, {"a", "x"}}},
      {"failed before first", {failed("x"), ok("a", 30)}, 10, {{"x"}, {"a"}}},
      {"failed adds nothing", {ok("a", 6), failed("x"), ok("b", 4)}, 10, {{"a", "x", "b"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> files;
    for (const std::vector<MailAttachment>& message : SplitAttachments(c.prepared, c.limit)) {
      files.emplace_back();
      for (const MailAttachment& entry : message) files.back().push_back(entry.file);
    }
    EXPECT_EQ(files, c.files) << c.name;
  }
}

TEST_F(MailFileTest, ClearDataDirectoryRemovesOnlyMessageFiles) {
  for (const char* name : {"notify-mail-3-1-2-0", "notify-mail-x", "notify-mail-", "other.jpg",
                           "notify-mailx", "x-notify-mail-1"}) {
    ASSERT_TRUE(WriteFile(std::string("data/") + name, "x"));
  }
  ASSERT_TRUE(std::filesystem::create_directory("data/notify-mail-dir"));
  ClearDataDirectory(m_host.callback());
  for (const char* gone : {"notify-mail-3-1-2-0", "notify-mail-x", "notify-mail-"}) {
    EXPECT_FALSE(FileExists(std::string("data/") + gone)) << gone;
  }
  for (const char* kept : {"other.jpg", "notify-mailx", "x-notify-mail-1", "notify-mail-dir"}) {
    EXPECT_TRUE(FileExists(std::string("data/") + kept)) << kept;
  }
  // No data directory: nothing to clear, nothing to say; a message cannot
  // be opened.
  std::filesystem::remove_all("data");
  ClearDataDirectory(m_host.callback());
  EXPECT_TRUE(m_host.LogTexts().empty());
  EXPECT_FALSE(Composes(Item()));
  // A file in its place cannot be read as a directory.
  ASSERT_TRUE(WriteFile("data", "x"));
  ClearDataDirectory(m_host.callback());
  EXPECT_EQ(m_host.LogTexts(25),
            std::vector<std::string>{"Exception while clearing data subdirectory: cannot read "
                                     "directory \"" +
                                     m_dir.path() + "/data\": Not a directory"});
}

TEST_F(MailFileTest, DataDirectoryIsKeptUntilCleared) {
  // Known from its first use (each case runs in a process of its own).
  std::string first = DataDirectory();
  EXPECT_EQ(first, m_dir.path() + "/data");
  testsupport::TempDir other;
  testsupport::ScopedChdir move(other.path());
  EXPECT_EQ(DataDirectory(), first);
  ClearDataDirectory(m_host.callback());
  EXPECT_EQ(DataDirectory(), other.path() + "/data");
}

}  // namespace
}  // namespace hx
