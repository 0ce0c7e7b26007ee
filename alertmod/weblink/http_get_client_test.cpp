#include "alertmod/weblink/http_get_client.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <optional>

#include "tests/support/web_server.h"

namespace hx {
namespace {

using testsupport::WebServer;

// A client that tries the given addresses, when given, instead of resolving
// its host.
class TestClient final : public HttpGetClient {
 public:
  TestClient(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
             std::optional<Endpoints> endpoints = {})
      : HttpGetClient(host, std::to_string(port), timeout), m_endpoints(std::move(endpoints)) {}

  // The body, or "error: " and the failure's text and code.
  std::string Get(boost::system::error_code* code = nullptr) {
    try {
      HttpResponse response;
      HttpGetClient::Get("/login.web?output=json", response);
      return response.body;
    } catch (const boost::system::system_error& e) {
      if (code != nullptr) *code = e.code();
      return std::string("error: ") + e.what();
    }
  }

 protected:
  Endpoints Resolve() override { return m_endpoints ? *m_endpoints : HttpGetClient::Resolve(); }

 private:
  std::optional<Endpoints> m_endpoints;
};

// The request goes out exactly so, the host named as configured (a bracketed
// IPv6 address, or a name of several addresses of which some refuse); the
// reply is read over many socket reads. A server that falls silent before its reply or inside the
// body runs into the time-out.
TEST(HttpGetClientTest, SendsTheRequestAndReadsTheWholeReplyInTime) {
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n", body(100000, 'x');
  const std::chrono::seconds timeout(2);
  // The system's own text for a time-out, which differs between systems.
  const std::string timedOut =
      boost::asio::error::make_error_code(boost::asio::error::timed_out).message();
  struct Case {
    std::string server, host, sent;
    bool silent;       // the server says nothing more after `sent`
    std::string read;  // the body, or "error: " and the failure's text
  };
  const Case cases[] = {{"::1", "[::1]", ok + body, false, body},
                        {"127.0.0.1", "localhost", ok + body, false, body},
                        {"127.0.0.1", "127.0.0.1", "", true, "error: read_until: " + timedOut},
                        {"127.0.0.1", "127.0.0.1", ok + "{\"li", true, "error: read: " + timedOut}};
  for (const Case& c : cases) {
    WebServer server(c.server);
    c.silent ? server.SetReplyAndHold(c.sent) : server.SetReply(c.sent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TestClient(c.host, server.port(), timeout).Get(), c.read);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(elapsed >= timeout, c.silent) << c.sent.size();
    EXPECT_EQ(server.Requests(),
              std::vector<std::string>{"GET /login.web?output=json HTTP/1.0\r\nHost: " + c.host +
                                       "\r\nAccept: */*\r\nConnection: close\r\n\r\n"});
  }
}

// A listener that never accepts, its queue already full, drops a connection
// request: the attempt runs into its share of the time-out, and the next
// address is tried.
TEST(HttpGetClientTest, TriesEachAddressInTurn) {
  using boost::asio::ip::tcp;
  WebServer server("127.0.0.1");
  server.SetLoginJson("{}");
  const auto loopback4 = boost::asio::ip::make_address("127.0.0.1");
  boost::asio::io_context io;
  tcp::acceptor full(io, tcp::endpoint(loopback4, 0), false);
  full.listen(0);
  std::vector<tcp::socket> queued;
  // The requests go out when the operations start; `io` never runs them on.
  for (int i = 0; i < 4; ++i) {
    queued.emplace_back(io);
    queued.back().async_connect(full.local_endpoint(), [](const boost::system::error_code&) {});
  }
  using Endpoints = HttpGetClient::Endpoints;
  const std::chrono::milliseconds timeout(300);
  boost::system::error_code code;
  EXPECT_EQ(TestClient("localhost", 80, timeout,
                       Endpoints{full.local_endpoint(), {loopback4, server.port()}})
                .Get(&code),
            "{}");
  const std::string got =
      TestClient("localhost", 80, timeout, Endpoints{full.local_endpoint()}).Get(&code);
  EXPECT_EQ(code, boost::asio::error::timed_out) << got;
  EXPECT_EQ(got.rfind("error: Unable to connect to endpoint: ", 0), 0u) << got;
}

}  // namespace
}  // namespace hx
