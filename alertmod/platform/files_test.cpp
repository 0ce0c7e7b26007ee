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

using testsupport::ReadFile;

Status WriteAndSync(const std::string& path) {
  File file;
  Status status = File::OpenForWriting(path, false, &file);
  if (status.ok()) status = file.Write("data", 4);
  if (status.ok()) status = file.Sync();
  return status.ok() ? file.Close() : status;
}

// Each call's failure is one a caller can tell apart: not found, or no space.
// Renames and syncs that work are the durable files' tests.
TEST(FilesTest, CallsReportTheirOutcome) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.File("a"), "new"));
  uint64_t bytes = 0;
  std::string text;
  struct Case {
    std::function<Status()> call;
    bool ok, notFound, noSpace;
  };
  const Case cases[] = {
      {[&] { return RenameReplacing(dir.File("a"), dir.File("no/b")); }, false, true, false},
      {[&] { return WriteAndSync(dir.File("c")); }, true, false, false},
      {[&] { return WriteAndSync("/dev/full"); }, false, false, true},
      {[&] { return SyncParentDirectory(dir.File("no/c")); }, false, true, false},
      {[&] { return QueryFreeBytes(dir.path(), &bytes); }, true, false, false},
      {[&] { return QueryFreeBytes(dir.File("no"), &bytes); }, false, true, false},
      {[&] { return ReadWholeFile(dir.File("no"), &text); }, false, true, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Status status = cases[i].call();
    EXPECT_EQ(status.ok(), cases[i].ok) << i << ": " << status.message();
    EXPECT_EQ(status.IsNotFound(), cases[i].notFound) << i;
    EXPECT_EQ(status.IsNoSpace(), cases[i].noSpace) << i;
    EXPECT_EQ(status.message().empty(), status.ok()) << i;
  }
  EXPECT_EQ(ReadFile(dir.File("c")), "data");
  EXPECT_GT(bytes, 0u);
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
    EXPECT_TRUE(moved.Write("x", 1).ok());
  }
  EXPECT_EQ(descriptors(), before);
  EXPECT_EQ(ReadFile(dir.File("second")), "x");
}

}  // namespace
}  // namespace platform
}  // namespace hx
