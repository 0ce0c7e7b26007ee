#include "alertmod/manager/throttle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hx {
namespace {

struct Step {
  int32_t throttleSeconds;
  uint32_t tickMs;
  bool admitted;
  int32_t profile = 7;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(ThrottleTableTest, AdmitsOncePerIntervalOnTheWrappingTick) {
  const Case cases[] = {
      {"no throttle", {{0, 1000, true}, {0, 1000, true}, {0, 1001, true}}},
      {"59.9 s is too early, 60 s is not",
       {{60, 1000, true}, {60, 60900, false}, {60, 61000, true}, {60, 61001, false}}},
      {"a rejected request does not move the last time",
       {{60, 1000, true}, {60, 30000, false}, {60, 60999, false}, {60, 61000, true}}},
      {"a changed ThrottleSeconds starts afresh",
       {{60, 1000, true}, {30, 2000, true}, {30, 31999, false}, {60, 32000, true}}},
      {"across the wrap of the tick",
       {{60, 0xFFFFF000u, true}, {60, 0x0000C000u, false}, {60, 0x0000E000u, true}}},
      {"more than 24.8 days later counts as long ago",
       {{60, 1000, true}, {60, 1000 + 0x80000000u, true}, {60, 2000 + 0x80000000u, false}}},
      {"profiles are throttled apart",
       {{60, 1000, true},
        {60, 1001, true, 8},
        {60, 2000, false},
        {60, 61000, false, 8},
        {60, 61001, true, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrottleTable table;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(table.Admit(step.profile, step.throttleSeconds, step.tickMs), step.admitted)
          << "step " << i;
    }
  }
}

}  // namespace
}  // namespace hx
