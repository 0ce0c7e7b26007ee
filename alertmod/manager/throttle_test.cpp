#include "alertmod/manager/throttle.h"

#include <gtest/gtest.h>

#include <tuple>

namespace hx {
namespace {

// Profiles are throttled apart, so each profile plays a case of its own:
// 1 no throttle; 2 59.999 s is too early and does not move the last time,
// 60 s is not; 3 a changed ThrottleSeconds starts afresh; 4 across the wrap of
// the tick; 5 more than 24.8 days later counts as long ago.
TEST(ThrottleTableTest, AdmitsOncePerIntervalOnTheWrappingTick) {
  const uint32_t kLate = 1000 + 0x80000000u;
  // Profile, ThrottleSeconds, tick, whether admitted.
  const std::tuple<int32_t, int32_t, uint32_t, bool> steps[] = {
      {1, 0, 1000, true},          {1, 0, 1000, true},         {2, 60, 1000, true},
      {2, 60, 60999, false},       {2, 60, 61000, true},       {2, 60, 61001, false},
      {3, 60, 1000, true},         {3, 30, 2000, true},        {3, 30, 31999, false},
      {3, 60, 32000, true},        {4, 60, 0xFFFFF000u, true}, {4, 60, 0xC000u, false},
      {4, 60, 0xE000u, true},      {5, 60, 1000, true},        {5, 60, kLate, true},
      {5, 60, kLate + 1000, false}};
  ThrottleTable table;
  for (const auto& [profile, throttleSeconds, tickMs, admitted] : steps) {
    EXPECT_EQ(table.Admit(profile, throttleSeconds, tickMs), admitted)
        << "profile " << profile << " at " << tickMs;
  }
}

}  // namespace
}  // namespace hx
