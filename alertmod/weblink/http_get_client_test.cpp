#include "alertmod/weblink/http_get_client.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tests/support/web_server.h"

namespace hx {
namespace {

using testsupport::WebServer;

// The body the client reads from `host`, or "error: " and the failure's text.
std::string Get(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
  try {
    HttpResponse response;
    HttpGetClient(host, std::to_string(port), timeout).Get("/login.web?output=json", response);
    return response.body;
  } catch (const boost::system::system_error& e) {
    return std::string("error: ") + e.what();
  }
}

// The request goes out exactly so, the host named as configured (a name of
// several addresses of which some refuse); the reply is read over many socket
// reads. A server that falls silent before its reply or inside the body runs
// into the time-out.
TEST(HttpGetClientTest, SendsTheRequestAndReadsTheWholeReplyInTime) {
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n", body(100000, 'x');
  const std::chrono::seconds timeout(2);
  // The system's own text for a time-out, which differs between systems.
  const std::string timedOut =
      boost::asio::error::make_error_code(boost::asio::error::timed_out).message();
  struct Case {
    std::string host, sent;
    bool silent;       // the server says nothing more after `sent`
    std::string read;  // the body, or "error: " and the failure's text
  };
  const Case cases[] = {{"localhost", ok + body, false, body},
                        {"127.0.0.1", "", true, "error: read_until: " + timedOut},
                        {"127.0.0.1", ok + "{\"li", true, "error: read: " + timedOut}};
  for (const Case& c : cases) {
    WebServer server("127.0.0.1");
    c.silent ? server.SetReplyAndHold(c.sent) : server.SetReply(c.sent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(c.host, server.port(), timeout), c.read);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(elapsed >= timeout, c.silent) << c.sent.size();
    EXPECT_EQ(server.Requests(),
              std::vector<std::string>{"GET /login.web?output=json HTTP/1.0\r\nHost: " + c.host +
                                       "\r\nAccept: */*\r\nConnection: close\r\n\r\n"});
  }
}

}  // namespace
}  // namespace hx
