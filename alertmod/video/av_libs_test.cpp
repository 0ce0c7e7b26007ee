#include "alertmod/video/av_libs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace hx {
namespace {

const char* const kLibraryFiles[] = {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                     "libavfilter.so.8", "libswresample.so.4"};

// The five libraries of `libs`, in the order of kLibraryFiles.
std::vector<LibWrapper*> Libraries(av_init& libs) {
  return {static_cast<AVCodecLib*>(&libs), static_cast<AVFormatLib*>(&libs),
          static_cast<AVUtilLib*>(&libs), static_cast<AVFilterLib*>(&libs),
          static_cast<SWResampleLib*>(&libs)};
}

// A directory of links named as the codec libraries' files.
class LibraryDirectory : public testsupport::TempDir {
 public:
  // Points `file` at `target`; an empty target removes it.
  void Set(const std::string& file, const std::string& target) {
    unlink(File(file).c_str());
    if (!target.empty()) {
      EXPECT_EQ(symlink(target.c_str(), File(file).c_str()), 0);
    }
  }
  // Links every file to the library the system loads, or all to `target`.
  void LinkAll(const std::string& target = "") {
    av_init& system = av_init::Instance();
    EXPECT_TRUE(system.AllLoaded()) << "the codec libraries must be installed";
    const void* functions[] = {reinterpret_cast<void*>(system.avcodec_version),
                               reinterpret_cast<void*>(system.avformat_version),
                               reinterpret_cast<void*>(system.avutil_version),
                               reinterpret_cast<void*>(system.avfilter_version),
                               reinterpret_cast<void*>(system.swresample_version)};
    for (size_t i = 0; i < std::size(functions); ++i) {
      Dl_info info{};
      const bool found = dladdr(functions[i], &info) != 0 && info.dli_fname != nullptr;
      Set(kLibraryFiles[i], !target.empty() ? target : found ? info.dli_fname : "");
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

TEST(CodecLibrariesTest, OldRegistrationFunctionsAreCalledOncePerCompletedLoad) {
  LibraryDirectory dir;
  dir.LinkAll(STUB_AV_COMPLETE);
  av_init libs(dir.path());
  ASSERT_TRUE(libs.AllLoaded());
  EXPECT_TRUE(libs.LoadAll());  // already complete: nothing runs again
  auto calls = reinterpret_cast<int (*)(int)>(StubSymbol("stub_register_calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls(0), 1);
  EXPECT_EQ(calls(1), 1);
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
  EXPECT_EQ(reinterpret_cast<void*>(libs.avcodec_version), StubSymbol("avcodec_version"));

  // The codec library had loaded, and is loaded afresh all the same. Only
  // the file of the built major is opened. (Mended: files of other releases
  // were opened first and, once opened, stayed mapped for the life of the
  // process; one that reported the expected version under another release's
  // name was even used.)
  LibraryDirectory second;
  second.LinkAll();
  const std::string built = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  second.Set("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR + 1), STUB_AV_COMPLETE);
  libs.SetLibraryDirectory(second.path());
  EXPECT_TRUE(libs.Reload());
  EXPECT_EQ(static_cast<AVCodecLib&>(libs).LoadedFile(), second.path() + "/" + built);
  EXPECT_EQ(libs.avcodec_version, av_init::Instance().avcodec_version);

  // Unloading one library clears its pointers; LoadAll loads it again.
  static_cast<AVFormatLib&>(libs).Unload();
  EXPECT_FALSE(libs.AllLoaded());
  EXPECT_EQ(libs.avformat_alloc_context, nullptr);
  EXPECT_TRUE(libs.LoadAll());
  EXPECT_NE(libs.avformat_alloc_context, nullptr);
}

}  // namespace
}  // namespace hx
