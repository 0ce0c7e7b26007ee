#include "alertmod/config/xml_attr.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// The attribute readers pass the attribute's text through this; their
// fallback for a missing attribute shows in every document the tests read.
TEST(XmlAttrTest, ReadsSignedDecimalOnly) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"+5", 5},
      {" 42 ", 42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0xC0000", std::nullopt},
      {"1 2", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimalInt32(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseDecimalInt32(nullptr), std::nullopt);
}

}  // namespace
}  // namespace hx
