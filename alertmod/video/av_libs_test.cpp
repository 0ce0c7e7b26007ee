#include "alertmod/video/av_libs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace hx {
namespace {

const char* const kLibraryFiles[] = {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                     "libavfilter.so.8", "libswresample.so.4"};

// A directory of links named as the codec libraries' files, all to `target`.
class LibraryDirectory : public testsupport::TempDir {
 public:
  explicit LibraryDirectory(const std::string& target) {
    for (const char* file : kLibraryFiles) Set(file, target);
  }
  // Points `file` at `target`; an empty target removes it.
  void Set(const std::string& file, const std::string& target) {
    unlink(File(file).c_str());
    if (!target.empty()) {
      EXPECT_EQ(symlink(target.c_str(), File(file).c_str()), 0);
    }
  }
};

// A symbol of the complete stand-in, if it is loaded.
void* StubSymbol(const char* name) {
  void* stub = dlopen(STUB_AV_COMPLETE, RTLD_NOW | RTLD_NOLOAD);
  if (stub == nullptr) return nullptr;
  void* symbol = dlsym(stub, name);
  dlclose(stub);
  return symbol;
}

// One library of the set lacks a symbol (or, last, is missing); the others load.
TEST(CodecLibrariesTest, IncompleteSetsCountAsNotLoaded) {
  for (size_t c = 0; c <= 5; ++c) {
    const size_t lacking = std::min<size_t>(c, 4);
    const std::string target = c < 5 ? STUB_AV_LACKING : "";
    SCOPED_TRACE(std::string(kLibraryFiles[lacking]) + " -> " + target);
    LibraryDirectory dir(STUB_AV_COMPLETE);
    dir.Set(kLibraryFiles[lacking], target);
    av_init libs(dir.path());
    EXPECT_FALSE(libs.AllLoaded());
    EXPECT_FALSE(libs.LoadAll());
    const LibWrapper* all[] = {static_cast<AVCodecLib*>(&libs), static_cast<AVFormatLib*>(&libs),
                               static_cast<AVUtilLib*>(&libs), static_cast<AVFilterLib*>(&libs),
                               static_cast<SWResampleLib*>(&libs)};
    EXPECT_EQ(all[lacking]->HasModule(), !target.empty());
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(all[i]->IsResolved(), i != lacking);
  }
}

// Old releases' registration functions run once per completed load.
TEST(CodecLibrariesTest, ReloadRetriesEveryLibrary) {
  LibraryDirectory first(STUB_AV_COMPLETE);
  av_init libs(first.path());
  ASSERT_TRUE(libs.AllLoaded());
  EXPECT_TRUE(libs.LoadAll());  // already complete: nothing runs again
  EXPECT_EQ(reinterpret_cast<void*>(libs.avcodec_version), StubSymbol("avcodec_version"));
  auto calls = reinterpret_cast<int (*)(int)>(StubSymbol("stub_register_calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(std::make_pair(calls(0), calls(1)), std::make_pair(1, 1));

  // Every library is loaded afresh, and only from the file of the built
  // major. (Mended: files of other releases were opened first and, once
  // opened, stayed mapped for the life of the process; one that reported the
  // expected version under another release's name was even used.)
  LibraryDirectory second(STUB_AV_COMPLETE);
  const std::string built = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  second.Set("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR + 1), STUB_AV_COMPLETE);
  libs.SetLibraryDirectory(second.path());
  EXPECT_TRUE(libs.Reload());
  EXPECT_EQ(static_cast<AVCodecLib&>(libs).LoadedFile(), second.path() + "/" + built);
}

}  // namespace
}  // namespace hx
