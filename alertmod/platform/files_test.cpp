#include "alertmod/platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "alertmod/platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace platform {
namespace {

// Each call's failure is one a caller can tell apart: not found, or no space.
// Calls that work are the durable files' tests and every test that queries a
// volume.
TEST(FilesTest, CallsReportTheirFailure) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.File("a"), "new"));
  uint64_t bytes = 0;
  std::string text;
  // Each call, and whether its failure is "not found" rather than "no space".
  const std::pair<std::function<Status()>, bool> cases[] = {
      {[&] { return RenameReplacing(dir.File("a"), dir.File("no/b")); }, true},
      {[&] {
         File file;
         Status status = File::OpenForWriting("/dev/full", false, &file);
         return status.ok() ? file.Write("data", 4) : status;
       },
       false},
      {[&] { return SyncParentDirectory(dir.File("no/c")); }, true},
      {[&] { return QueryFreeBytes(dir.File("no"), &bytes); }, true},
      {[&] { return ReadWholeFile(dir.File("no"), &text); }, true}};
  for (const auto& [call, notFound] : cases) {
    Status status = call();
    EXPECT_EQ(status.IsNotFound(), notFound) << status.message();
    EXPECT_EQ(status.IsNoSpace(), !notFound) << status.message();
    EXPECT_FALSE(status.message().empty());
  }
}

// Opening into a File closes what it held; a moved File is closed once, by
// its last owner.
TEST(FilesTest, AFileIsClosedOnceByItsLastOwner) {
  testsupport::TempDir dir;
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  const auto before = descriptors();
  {
    File file;
    ASSERT_TRUE(File::OpenForWriting(dir.File("first"), false, &file).ok());
    ASSERT_TRUE(File::OpenForWriting(dir.File("second"), false, &file).ok());
    File moved(std::move(file));
    EXPECT_EQ(descriptors(), before + 1);
    EXPECT_FALSE(file.Close().ok());  // nothing left to close
  }
  EXPECT_EQ(descriptors(), before);
}

}  // namespace
}  // namespace platform
}  // namespace hx
