#include "alertmod/config/xml_attr.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// The attribute readers pass the attribute's text through this; their
// fallback for a missing attribute shows in every document the tests read.
TEST(XmlAttrTest, ReadsSignedDecimalOnly) {
  EXPECT_EQ(ParseDecimalInt32("+5"), 5);
  EXPECT_EQ(ParseDecimalInt32(" 42 "), 42);
  EXPECT_EQ(ParseDecimalInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(ParseDecimalInt32("-2147483648"), INT32_MIN);
  for (const char* text : {"2147483648", "-2147483649", "0xC0000", "1 2", " ", "-"}) {
    EXPECT_EQ(ParseDecimalInt32(text), std::nullopt) << '"' << text << '"';
  }
  EXPECT_EQ(ParseDecimalInt32(nullptr), std::nullopt);
}

}  // namespace
}  // namespace hx
