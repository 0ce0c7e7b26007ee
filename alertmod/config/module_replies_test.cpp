#include "alertmod/config/module_replies.h"

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

namespace hx {
namespace {

// Status reports go to the host byte for byte as the host reads them, without
// a terminator; their identifiers, states and times, and the other replies,
// are checked through the reference host (tests/config_commands_test.cpp).
TEST(ModuleRepliesTest, PostsStatusReportsWithoutTerminator) {
  testsupport::FakeHost host;
  PostToHost(nullptr, core::kClassDocument, "ignored");  // no host: nothing happens
  ProfileStatusDocument document;
  ReportProfileStatus(document, 4, kProfileStatusFailed, 1767225600, host.callback());
  auto posted = host.Requests().OfClass(core::kClassProfileStatus);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, core::kCodeDocument);
  EXPECT_EQ(posted[0].requester, core::kModuleId);
  EXPECT_EQ(posted[0].bytes,
            "<?xml ?><Trellan><Notify ID=\"786432\"><Profiles><Profile ID=\"4\" Status=\"1\" "
            "Time=\"1767225600\" /></Profiles></Notify></Trellan>");
}

}  // namespace
}  // namespace hx
