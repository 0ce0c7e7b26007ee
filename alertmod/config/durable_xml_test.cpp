#include "alertmod/config/durable_xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Kills the process at the rename of the side file, which is complete by
// then, while the save holds the name.
class KilledAtRenameEnv final : public platform::EnvWrapper {
 public:
  KilledAtRenameEnv() : EnvWrapper(platform::SystemEnvForTests()) {}
  platform::Status RenameFile(const std::string& from, const std::string& to) override {
    raise(SIGKILL);
    return EnvWrapper::RenameFile(from, to);
  }
};

platform::Env* g_env = platform::SystemEnvForTests();

const char kOldText[] = "<?xml version=\"1.0\" ?>\n<Trellan>\n    <Old />\n</Trellan>\n";
// A side file cut inside an element by a crash.
const char kCutSideText[] = "<?xml version=\"1.0\" ?>\n<Trellan>\n    <Notify ID=\"78";

// A configuration-like document whose content names `marker`, as printed.
std::string Printed(const std::string& marker) {
  return "<?xml version=\"1.0\" ?>\n<Trellan>\n    <Notify ID=\"786432\">\n        <Name>" +
         marker + "</Name>\n        <Servers />\n    </Notify>\n</Trellan>\n";
}

TiXmlDocument MakeDocument(const std::string& marker) {
  TiXmlDocument document;
  document.Parse(Printed(marker).c_str());
  return document;
}

TEST(DurableXmlTest, SaveReplacesTheTargetOrSaysWhyNot) {
  TempDir dir;
  const std::string target = dir.File("notify.xml");
  ASSERT_TRUE(WriteFile(target, kOldText));
  // A side file left incomplete by an earlier save is replaced.
  ASSERT_TRUE(WriteFile(target + ".pending", kCutSideText));
  std::string error;
  EXPECT_TRUE(SaveXmlDurably(*g_env, MakeDocument("new"), target, &error)) << error;
  EXPECT_EQ(ReadFile(target), Printed("new"));
  EXPECT_FALSE(FileExists(target + ".pending"));
  // Readable by every account, writable by its owner only.
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // In a missing folder the side file cannot be created.
  EXPECT_FALSE(SaveXmlDurably(*g_env, MakeDocument("new"), dir.File("gone/notify.xml"), &error));
  EXPECT_EQ(error, "create error 2");
}

TEST(DurableXmlTest, CrashBeforeRenameIsAdoptedByTheNextLoad) {
  TempDir dir;
  const std::string target = dir.File("notify.xml");
  ASSERT_TRUE(WriteFile(target, kOldText));
  // The save runs in a forked child, which the kill ends.
  const pid_t pid = fork();
  if (pid == 0) {
    KilledAtRenameEnv killed;
    SaveXmlDurably(killed, MakeDocument("crashed"), target);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ReadFile(target), kOldText);
  EXPECT_EQ(ReadFile(target + ".pending"), Printed("crashed"));

  TiXmlDocument loaded;
  ASSERT_TRUE(LoadXmlDurably(*g_env, loaded, target));
  EXPECT_EQ(PrintXmlIndented(loaded), Printed("crashed"));
  EXPECT_EQ(ReadFile(target), Printed("crashed"));
  EXPECT_FALSE(FileExists(target + ".pending"));
}

// Cut inside an element, or right after the declaration, which parses
// without error but holds no document.
TEST(DurableXmlTest, IncompleteSideFilesAreIgnored) {
  for (const char* sideText : {kCutSideText, "<?xml version=\"1.0\" ?>\n"}) {
    TempDir dir;
    const std::string target = dir.File("notify.xml");
    ASSERT_TRUE(WriteFile(target, kOldText));
    ASSERT_TRUE(WriteFile(target + ".pending", sideText));
    TiXmlDocument loaded;
    ASSERT_TRUE(LoadXmlDurably(*g_env, loaded, target)) << sideText;
    EXPECT_EQ(PrintXmlIndented(loaded), kOldText) << sideText;
    EXPECT_EQ(ReadFile(target), kOldText);
  }
}

// Missing and malformed files are the configuration commands test's. A
// directory (as the target or the side file alike) reports an enormous size;
// reading it whole would exhaust memory instead of failing.
TEST(DurableXmlTest, LoadFailsForDirectoriesAndOversizedFiles) {
  TempDir dir;
  TiXmlDocument document;
  ASSERT_EQ(mkdir(dir.File("other.xml").c_str(), 0755), 0);
  EXPECT_FALSE(LoadXmlDurably(*g_env, document, dir.File("other.xml")));
  // Documents up to 64 MiB are read; one byte more is refused unread.
  for (const uint64_t size : {(64ull << 20) + 1, 64ull << 20}) {
    ASSERT_TRUE(WriteFile(dir.File("big.xml"), "<a>" + std::string(size - 7, ' ') + "</a>"));
    EXPECT_EQ(LoadXmlDurably(*g_env, document, dir.File("big.xml")), size == (64ull << 20));
  }
}

}  // namespace
}  // namespace hx
