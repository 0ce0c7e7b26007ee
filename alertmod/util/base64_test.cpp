#include "alertmod/util/base64.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(Base64Test, EncodesWithPaddingAndDecodesLeniently) {
  struct Case {
    std::string bytes;
    std::string text;
    bool encoded;  // false: `text` only decodes to `bytes`
  };
  // Not encoded: other characters are skipped, an incomplete final group
  // yields nothing, decoding stops after a padded group, and "=" before a
  // digit was a zero digit.
  const Case cases[] = {
      {"f", "Zg==", true},
      {std::string("\xff\xfe\x00", 3), "//4A", true},
      {"foo", " Zm 9v*Ym", false},
      {"f", "Zg==Zm9v", false},
      {std::string("d\x0fo", 3), "Z=9v", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.encoded ? Base64Encode(c.bytes) : c.text, c.text) << c.bytes;
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
  std::string bytes;
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
    bytes.push_back(static_cast<char>(n * 37));
  }
}

}  // namespace
}  // namespace hx
