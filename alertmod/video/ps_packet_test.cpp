/*
 * Checks that a millisecond time written into a packet splits into calendar fields and reads back
 * unchanged, and that stream descriptors hold picture sizes in 16-pixel units.
 */
#include "alertmod/video/ps_packet.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace hx {
namespace {

TEST(PacketTimeTest, MillisecondsToFieldsAndBack) {
  struct Case {
    int64_t timeMs;
    const char* fields;
    uint32_t seconds;
  };
  // The last case falls on 29 February 2000, so the split must count leap days.
  const Case cases[] = {
      {1234567, "1970-01-01 00:20:34.567", 1234},
      {999, "1970-01-01 00:00:00.999", 0},
      {1700000000123, "2023-11-14 22:13:20.123", 1700000000u},
      {951782400000, "2000-02-29 00:00:00.000", 951782400u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeMs);
    _PSFILE_PACKET packet;
    SetPacketTime(c.timeMs, &packet);
    char fields[32];
    std::snprintf(fields, sizeof fields, "%04u-%02u-%02u %02u:%02u:%02u.%03u", packet.year,
                  packet.month, packet.day, packet.hour, packet.minute, packet.second,
                  packet.millisecond);
    EXPECT_STREQ(fields, c.fields);
    EXPECT_EQ(packet.seconds, c.seconds);
    // With 1000000 the time comes back a thousandfold larger, so 1234567 ms reads as 1234567000.
    EXPECT_EQ(PacketTime(packet, 1000000), c.timeMs * 1000);
    packet.seconds = 42;  // reading ignores it
    EXPECT_EQ(PacketTime(packet), c.timeMs);
  }
}

TEST(StreamDescriptorTest, SizesInSixteenPixelUnits) {
  struct Case {
    uint32_t width, height;
    uint8_t width16, height16;
  };
  const Case cases[] = {
      {1920, 1080, 120, 67}, {1280, 720, 80, 45}, {352, 240, 22, 15}, {4096, 2160, 0, 135}};
  for (const Case& c : cases) {
    const PSStreamDescriptor descriptor = MakeStreamDescriptor(kPSCodecH264, c.width, c.height);
    EXPECT_EQ(descriptor.codec, kPSCodecH264);
    EXPECT_EQ(descriptor.width16, c.width16) << c.width;
    EXPECT_EQ(descriptor.height16, c.height16) << c.height;
  }
}

}  // namespace
}  // namespace hx
