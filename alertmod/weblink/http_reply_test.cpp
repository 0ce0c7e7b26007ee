#include "alertmod/weblink/http_reply.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <stdexcept>

#include "alertmod/weblink/testing/piecewise_reply_stream.h"

namespace hx {
namespace {

// The body, or the text of the failure, however the reply is cut into pieces.
// A status other than 200 is the web link's (WebLinkTest).
TEST(HttpReplyTest, ReadsRepliesAndRefusesBadOnes) {
  const std::string filler(kMaxReplyBytes, 'x');
  const std::string tooLarge = "error: Web server reply exceeds 16777216 bytes";
  // Each reply, and its body or "error: " and the failure's text.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 200 OK\r\nA: b\r\nContent-Length: 4\r\n\r\nbody\r\n\r\nmore", "body\r\n\r\nmore"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 4294967296\r\n\r\nab",
       "error: Invalid Content-Length Value: 4294967296\r"},
      {"HTTP/1.0 OK\r\n\r\n", "error: Invalid Get response"},
      {"HTTP/1.0 200 OK\r\n\r\n" + filler, filler},
      {"HTTP/1.0 200 OK\r\n\r\n" + filler + "x", tooLarge},
      {"HTTP/1.0 200 OK\r\nA: " + filler + "\r\n\r\n", tooLarge},
  };
  for (const auto& [reply, expected] : cases) {
    for (size_t piece : {1, 2, 3, 7, 1 << 16}) {
      if (reply.size() > kMaxReplyBytes && piece < 1 << 16) continue;  // too slow
      PiecewiseReplyStream stream(reply, piece);
      HttpResponse response;
      std::string read;
      try {
        ReadHttpReply(stream, response);
        read = response.body;
      } catch (const std::exception& e) {
        read = std::string("error: ") + e.what();
      }
      ASSERT_EQ(read, expected) << reply.substr(0, 60) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace hx
