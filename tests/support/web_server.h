// A scripted web server on a loopback address, standing in for the recording
// system's web front end. It answers each connection with reply bytes
// (possibly followed by silence), records every request's bytes, and closes
// the connection after its reply the way an HTTP/1.0 server does.
//
// The server runs on its own thread from construction to destruction. Its
// setters and Requests() may be called from any thread. It is not copied.
#ifndef ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_
#define ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_

#include <boost/asio.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class WebServer {
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::system::error_code;

 public:
  // Listens on `address` ("127.0.0.1", "::1", ...) at a free port. Answers
  // 404 until told otherwise. Throws when it cannot listen.
  explicit WebServer(const std::string& address = "127.0.0.1")
      : m_address(address),
        m_acceptor(m_io, tcp::endpoint(boost::asio::ip::make_address(address), 0)),
        m_port(m_acceptor.local_endpoint().port()) {
    Accept();
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~WebServer() {
    m_io.stop();
    m_thread.join();
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  const std::string& address() const { return m_address; }
  uint16_t port() const { return m_port; }

  // Every later connection gets exactly `reply`.
  void SetReply(std::string reply) { Set(std::move(reply), false); }
  // "/login.web?output=json" gets a status 200 reply carrying `json`; other
  // paths get 404.
  void SetLoginJson(std::string json) {
    Set("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(json.size()) + "\r\n\r\n" + json,
        false, "/login.web?output=json");
  }
  // Later connections get `bytes` and then nothing more, never an end.
  void SetReplyAndHold(std::string bytes) { Set(std::move(bytes), true); }

  // The bytes of each request received so far, in order of arrival.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  static constexpr char kNotFound[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

  // One accepted connection; its handlers keep it alive.
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::asio::streambuf input;
    std::string reply;
  };

  // What every later connection gets: `reply` (404 when `path` is set and the
  // request is for another), then silence when `hold`, else the end.
  void Set(std::string reply, bool hold, std::string path = "") {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = std::move(reply);
    m_hold = hold;
    m_path = std::move(path);
  }

  void Accept() {
    m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
      if (ec) return;
      auto connection = std::make_shared<Connection>(std::move(socket));
      boost::asio::async_read_until(
          connection->socket, connection->input, "\r\n\r\n",
          [this, connection](const error_code& ec, size_t) {
            if (ec) return;
            auto data = connection->input.data();
            std::string request(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            // The request line's path sits between its first two spaces.
            const size_t start = request.find(' ') + 1;
            const bool found =
                m_path.empty() || request.compare(start, m_path.size() + 1, m_path + " ") == 0;
            // A held connection is kept here; only the server's thread uses the list.
            if (m_hold) m_held.push_back(connection);
            connection->reply = found ? m_reply : kNotFound;
            // Unless held, our side closes after the reply and waits for the
            // client to close its own, so that the reply is never cut off by a
            // reset.
            boost::asio::async_write(
                connection->socket, boost::asio::buffer(connection->reply),
                [connection, hold = m_hold](const error_code& ec, size_t) {
                  if (ec || hold) return;
                  error_code ignored;
                  connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
                  boost::asio::async_read(connection->socket, connection->input,
                                          [connection](const error_code&, size_t) {});
                });
          });
      Accept();
    });
  }

  const std::string m_address;
  boost::asio::io_context m_io;
  tcp::acceptor m_acceptor;
  const uint16_t m_port;
  std::list<std::shared_ptr<Connection>> m_held;
  mutable std::mutex m_mutex;
  std::string m_reply = kNotFound, m_path;
  bool m_hold = false;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_
