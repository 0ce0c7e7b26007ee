#include "tests/support/web_server.h"

#include <boost/asio.hpp>
#include <list>
#include <mutex>
#include <thread>

namespace testsupport {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

const char kNotFound[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// One accepted connection; it keeps itself alive through its handlers.
struct Connection : std::enable_shared_from_this<Connection> {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}

  // Sends `reply`; unless `hold`, then closes our side and waits for the
  // client to close its own, so that the reply is never cut off by a reset.
  void Send(std::string bytes, bool hold) {
    reply = std::move(bytes);
    boost::asio::async_write(socket, boost::asio::buffer(reply),
                             [self = shared_from_this(), hold](const error_code& ec, size_t) {
                               if (ec || hold) return;
                               error_code ignored;
                               self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                               // Reads until the client's end, holding the connection.
                               boost::asio::async_read(self->socket, self->input,
                                                       [self](const error_code&, size_t) {});
                             });
  }

  tcp::socket socket;
  boost::asio::streambuf input;
  std::string reply;
};

}  // namespace

class WebServer::Impl {
 public:
  Impl(const std::string& address, uint16_t port)
      : acceptor(io, tcp::endpoint(boost::asio::ip::make_address(address), port)) {
    Accept();
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    io.stop();
    thread.join();
  }

  // What every later connection gets: `reply` (404 when `path` is set and the
  // request is for another), then silence when `hold`, else the end.
  void Set(std::string newReply, bool newHold, std::string newPath = "") {
    std::lock_guard<std::mutex> lock(mutex);
    reply = std::move(newReply);
    hold = newHold;
    path = std::move(newPath);
  }

  void Accept() {
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
      if (ec) return;
      auto connection = std::make_shared<Connection>(std::move(socket));
      boost::asio::async_read_until(
          connection->socket, connection->input, "\r\n\r\n",
          [this, connection](const error_code& ec, size_t) {
            if (ec) return;
            auto data = connection->input.data();
            std::string request(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            // The request line's path sits between its first two spaces.
            const size_t start = request.find(' ') + 1;
            const bool found =
                path.empty() || request.compare(start, path.size() + 1, path + " ") == 0;
            // A held connection is kept here; only the server's thread uses the list.
            if (hold) held.push_back(connection);
            connection->Send(found ? reply : kNotFound, hold);
          });
      Accept();
    });
  }

  boost::asio::io_context io;
  tcp::acceptor acceptor;
  std::list<std::shared_ptr<Connection>> held;
  std::mutex mutex;
  std::string reply = kNotFound, path;
  bool hold = false;
  std::vector<std::string> requests;
  std::thread thread;
};

WebServer::WebServer(const std::string& address, uint16_t port)
    : m_impl(std::make_unique<Impl>(address, port)),
      m_address(address),
      m_port(m_impl->acceptor.local_endpoint().port()) {}

WebServer::~WebServer() = default;

void WebServer::SetReply(std::string reply) {
  m_impl->Set(std::move(reply), false);
}

void WebServer::SetLoginJson(std::string json) {
  m_impl->Set("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(json.size()) + "\r\n\r\n" + json,
              false, "/login.web?output=json");
}

void WebServer::SetReplyAndHold(std::string bytes) {
  m_impl->Set(std::move(bytes), true);
}

std::vector<std::string> WebServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->requests;
}

}  // namespace testsupport
