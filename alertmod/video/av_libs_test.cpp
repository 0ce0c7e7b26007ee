#include "alertmod/video/av_libs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace hx {
namespace {

const char* const kLibraryFiles[] = {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                     "libavfilter.so.8", "libswresample.so.4"};

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? resolved : "";
}

// The file a resolved function is mapped from, links followed. Read from
// the process's mappings rather than the loader, which keeps the first name
// a library was opened under even after that name is gone.
std::string FileOf(const void* function) {
  const auto address = reinterpret_cast<uintptr_t>(function);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  uintptr_t begin = 0;
  uintptr_t end = 0;
  while (function != nullptr && std::getline(maps, line)) {
    // "begin-end perms offset device inode path", the addresses in hex.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &begin, &end) == 2 &&
        address >= begin && address < end) {
      return line.substr(line.find_last_of(' ') + 1);
    }
  }
  return "";
}

// A directory of links to the codec libraries the system loads, one link
// per library file.
class LibraryDirectory {
 public:
  LibraryDirectory() {
    av_init& system = av_init::Instance();
    EXPECT_TRUE(system.AllLoaded()) << "the codec libraries must be installed";
    m_targets[kLibraryFiles[0]] = FileOf(reinterpret_cast<void*>(system.avcodec_version));
    m_targets[kLibraryFiles[1]] = FileOf(reinterpret_cast<void*>(system.avformat_version));
    m_targets[kLibraryFiles[2]] = FileOf(reinterpret_cast<void*>(system.avutil_version));
    m_targets[kLibraryFiles[3]] = FileOf(reinterpret_cast<void*>(system.avfilter_version));
    m_targets[kLibraryFiles[4]] = FileOf(reinterpret_cast<void*>(system.swresample_version));
  }

  // Points `file` at `target`; an empty target removes it.
  void Set(const std::string& file, const std::string& target) {
    unlink(m_dir.File(file).c_str());
    if (!target.empty()) {
      EXPECT_EQ(symlink(target.c_str(), m_dir.File(file).c_str()), 0);
    }
  }
  // Links every file to its system library, or all to `target`.
  void LinkAll(const std::string& target = "") {
    for (const auto& entry : m_targets) Set(entry.first, target.empty() ? entry.second : target);
  }
  const std::string& RealTarget(const std::string& file) { return m_targets[file]; }
  const std::string& path() const { return m_dir.path(); }

 private:
  testsupport::TempDir m_dir;
  std::map<std::string, std::string> m_targets;
};

int StubRegisterCalls(int which) {
  void* stub = dlopen(STUB_AV_COMPLETE, RTLD_NOW | RTLD_NOLOAD);
  if (stub == nullptr) return -1;
  auto calls = reinterpret_cast<int (*)(int)>(dlsym(stub, "stub_register_calls"));
  const int result = calls ? calls(which) : -1;
  dlclose(stub);
  return result;
}

TEST(CodecLibrariesTest, OldRegistrationFunctionsAreCalledOncePerCompletedLoad) {
  LibraryDirectory dir;
  dir.LinkAll(STUB_AV_COMPLETE);
  av_init libs(dir.path());
  ASSERT_TRUE(libs.AllLoaded());
  EXPECT_EQ(StubRegisterCalls(0), 1);
  EXPECT_EQ(StubRegisterCalls(1), 1);
  EXPECT_TRUE(libs.LoadAll());  // already complete: nothing runs again
  EXPECT_EQ(StubRegisterCalls(0), 1);
}

// The five libraries of `libs`, in the order of kLibraryFiles.
std::vector<LibWrapper*> Libraries(av_init& libs) {
  return {static_cast<AVCodecLib*>(&libs), static_cast<AVFormatLib*>(&libs),
          static_cast<AVUtilLib*>(&libs), static_cast<AVFilterLib*>(&libs),
          static_cast<SWResampleLib*>(&libs)};
}

// One library of the set lacks a symbol or is missing; the others load.
TEST(CodecLibrariesTest, IncompleteSetsCountAsNotLoaded) {
  // The library (its index in kLibraryFiles) and what its file links to.
  const std::pair<size_t, std::string> cases[] = {{0, STUB_AV_LACKING}, {1, STUB_AV_LACKING},
                                                  {2, STUB_AV_LACKING}, {3, STUB_AV_LACKING},
                                                  {4, STUB_AV_LACKING}, {4, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kLibraryFiles[c.first]) + " -> " + c.second);
    LibraryDirectory dir;
    dir.LinkAll();
    dir.Set(kLibraryFiles[c.first], c.second);
    av_init libs(dir.path());
    EXPECT_FALSE(libs.AllLoaded());
    EXPECT_FALSE(libs.LoadAll());
    const std::vector<LibWrapper*> all = Libraries(libs);
    EXPECT_EQ(all[c.first]->HasModule(), !c.second.empty());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->IsResolved(), i != c.first);
  }
}

TEST(CodecLibrariesTest, ReloadRetriesEveryLibraryAndUnloadClearsThePointers) {
  LibraryDirectory first;
  first.LinkAll(STUB_AV_COMPLETE);
  first.Set("libswresample.so.4", "");
  av_init libs(first.path());
  ASSERT_FALSE(libs.AllLoaded());
  EXPECT_EQ(FileOf(reinterpret_cast<void*>(libs.avcodec_version)), RealPath(STUB_AV_COMPLETE));

  // A library once loaded stays mapped under its name, so the retry is seen
  // through a second directory: the codec library had loaded, and is loaded
  // afresh from there all the same. Only the file of the built major is
  // opened. (Mended: files of other releases were opened first and, once
  // opened, stayed mapped for the life of the process; one that reported the
  // expected version under another release's name was even used.)
  LibraryDirectory second;
  second.LinkAll();
  const std::string built = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  second.Set("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR + 1), STUB_AV_COMPLETE);
  libs.SetLibraryDirectory(second.path());
  EXPECT_TRUE(libs.Reload());
  EXPECT_TRUE(libs.AllLoaded());
  EXPECT_EQ(static_cast<AVCodecLib&>(libs).LoadedFile(), second.path() + "/" + built);
  EXPECT_EQ(FileOf(reinterpret_cast<void*>(libs.avcodec_version)), second.RealTarget(built));

  // Unloading one library clears its pointers; LoadAll loads it again.
  static_cast<AVFormatLib&>(libs).Unload();
  EXPECT_FALSE(libs.AllLoaded());
  EXPECT_EQ(libs.avformat_alloc_context, nullptr);
  EXPECT_TRUE(libs.LoadAll());
  EXPECT_NE(libs.avformat_alloc_context, nullptr);
}

}  // namespace
}  // namespace hx
