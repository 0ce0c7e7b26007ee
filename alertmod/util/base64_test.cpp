#include "alertmod/util/base64.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(Base64Test, DecodesLenientlyWhatItEncodes) {
  // Python reads the encoding back in MailFileTest.GoldenMessages. Other
  // characters are skipped, an incomplete final group yields nothing,
  // decoding stops after a padded group, and "=" before a digit was a zero
  // digit.
  EXPECT_EQ(Base64Decode(" Zm 9v*Ym"), "foo");
  EXPECT_EQ(Base64Decode("Zg==Zm9v"), "f");
  EXPECT_EQ(Base64Decode("Z=9v"), std::string("d\x0fo", 3));
  // Whatever is encoded decodes to itself.
  std::string bytes;
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
    bytes.push_back(static_cast<char>(n * 37));
  }
}

}  // namespace
}  // namespace hx
