// The seven exports as the host sees them: the built file's symbol table, the
// records they read and write, and the lifecycle of the lent threads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "host/module_library.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ExportedSymbolsTest, TheModuleExportsExactlyTheSevenEntryPoints) {
  const testsupport::CommandOutcome nm =
      testsupport::RunCommand({"nm", "-D", "--defined-only", testsupport::ProductionModulePath()});
  ASSERT_EQ(nm.status, 0) << "nm is needed for this test: " << nm.output;
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  for (std::string address, type, name; lines >> address >> type >> name;) names.insert(name);
  EXPECT_EQ(names,
            (std::set<std::string>{"Load", "Unload", "Open", "Close", "Read", "Write", "IOCTL"}));
}

// Direct calls into the module, without a reference host, for exact control
// of the records. Before Load every entry point does nothing; after it, Load
// has filled its out record, unknown codes, classes and modes and missing
// records return at once, and Write sets frameKept only for frames.
TEST(RawExportsTest, UnknownCallsReturnAtOnceWithOrWithoutLoad) {
  using namespace hx::core;
  std::string error;
  const auto module = refhost::ModuleLibrary::Open(testsupport::TestingModulePath(), &error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->unload(), 0);
  EXPECT_EQ(module->open(), 0);
  IoctlParmsIn worker{};
  worker.code = kIoctlRunWorker;
  EXPECT_EQ(module->ioctl(&worker), 0);  // no manager: returns at once
  ReadParmsIn watchdog{};
  EXPECT_EQ(module->read(&watchdog), 0);
  // What Write leaves in frameKept, set to 0xABABABAB before, for a request
  // of `requestClass` from `source`.
  auto kept = [&](uint32_t requestClass, uint32_t source) {
    const uint8_t bytes[64] = {0};
    WriteParmsIn write{};
    write.requestClass = requestClass;
    write.source = source;
    write.data = bytes;
    write.length = sizeof(bytes);
    WriteParmsOut out;
    memset(&out, 0xAB, sizeof(out));
    EXPECT_EQ(module->write(&write, &out), 0);
    return out.frameKept;
  };
  EXPECT_EQ(kept(kWriteClassFrame, 0x123), 0u);  // a frame is refused before Load
  EXPECT_EQ(module->close(), 0);

  // Load fills its own fields of the out record and leaves the others alone.
  LoadParmsIn in{};
  in.callback = [](HostRequest* request, void*) -> int32_t {
    return request->requestClass == kClassLog ? 100 : 0;  // log nothing
  };
  LoadParmsOut loadOut, expected;
  memset(&loadOut, 0xAB, sizeof(loadOut));
  memset(&expected, 0xAB, sizeof(expected));
  expected.moduleId = 0xC0000u;
  expected.capabilityWord1 = 0x0200006Cu;
  expected.capabilityWord2 = 0x02000010u;
  expected.capabilityWord3 = 0x02000000u;
  expected.flag34 = expected.flag36 = expected.flag37 = 1;
  ASSERT_EQ(module->load(&in, &loadOut), 0);
  EXPECT_EQ(memcmp(&loadOut, &expected, sizeof(loadOut)), 0);
  EXPECT_EQ(kept(kWriteClassFrame, 0x123), 0u);  // an unknown stream
  EXPECT_EQ(kept(kWriteClassTick, kModuleId), 0xABABABABu);
  EXPECT_EQ(kept(kWriteClassTick, 0x50000), 0xABABABABu);
  EXPECT_EQ(kept(7, kModuleId), 0xABABABABu);  // an unknown class
  for (uint32_t code : {0u, 3u, 5u, 6u, 99u, 0xFFFFFFFFu}) {
    worker.code = code;
    EXPECT_EQ(module->ioctl(&worker), 0) << code;
  }
  for (uint32_t mode : {1u, 2u, 0x80000000u}) {
    watchdog.mode = mode;
    EXPECT_EQ(module->read(&watchdog), 0) << mode;  // would block forever in mode 0
  }
  EXPECT_EQ(module->write(nullptr, nullptr), 0);
  EXPECT_EQ(module->ioctl(nullptr), 0);
  EXPECT_EQ(module->read(nullptr), 0);
  EXPECT_EQ(module->close(), 0);
  EXPECT_EQ(module->unload(), 0);
  EXPECT_EQ(module->unload(), 0);  // a second Unload does nothing

  // A host that gives no callback: the module runs without one, quietly.
  testsupport::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  in.callback = nullptr;
  ASSERT_EQ(module->load(&in, &loadOut), 0);
  EXPECT_EQ(module->open(), 0);
  const std::string alarm = "<Trellan><Notify ID=\"786432\"><Profiles/></Notify></Trellan>";
  WriteParmsIn document{};
  document.source = 0x50000;
  document.data = alarm.data();
  document.length = static_cast<uint32_t>(alarm.size());
  EXPECT_EQ(module->write(&document, nullptr), 0);
  EXPECT_EQ(kept(kWriteClassFrame, 0x123), 0u);
  EXPECT_EQ(module->close(), 0);
  EXPECT_EQ(module->unload(), 0);
}

using LifecycleTest = testsupport::ModuleHostTest;

// A failing tick is reported and ticking goes on, until Close.
TEST_F(LifecycleTest, WatchdogTicksUntilClose) {
  CreateHost(/*watchdogPeriodMs=*/5);
  host().SetTickResult(-7);
  testing::internal::CaptureStderr();
  std::string error;
  ASSERT_TRUE(host().Start(&error)) << error;
  const bool ticked = host().Requests().WaitFor(
      [&](const auto&) {
        return host().Requests().OfClass(hx::core::kClassWatchdogTick).size() >= 3;
      },
      std::chrono::seconds(20));
  // Stop returns only once Close has woken the watchdog and its lent thread
  // has left the module; a watchdog that kept ticking would hang it here.
  host().Stop();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ticked);
  for (const auto& tick : host().Requests().OfClass(hx::core::kClassWatchdogTick)) {
    EXPECT_EQ(std::make_tuple(tick.code, tick.requester, tick.length),
              std::make_tuple(0x01000000u, 0xC0000u, 0u));
  }
  EXPECT_NE(err.find("Alertmod: watch dog event ret -7Alertmod: watch dog event ret -7"),
            std::string::npos)
      << err;
}

}  // namespace
