// A scripted web server on a loopback address, standing in for the recording
// system's web front end. It answers each connection with reply bytes
// (possibly followed by silence), records every request's bytes, and closes
// the connection after its reply the way an HTTP/1.0 server does.
//
// The server runs on its own thread from construction to destruction. Its
// setters and Requests() may be called from any thread. It is not copied.
#ifndef ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_
#define ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class WebServer {
 public:
  // Listens on `address` ("127.0.0.1", "::1", ...) at `port` (0: a free
  // port). Answers 404 until told otherwise. Throws when it cannot listen.
  explicit WebServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~WebServer();

  const std::string& address() const { return m_address; }
  uint16_t port() const { return m_port; }

  // Every later connection gets exactly `reply`.
  void SetReply(std::string reply);
  // "/login.web?output=json" gets a status 200 reply carrying `json`; other
  // paths get 404.
  void SetLoginJson(std::string json);
  // Later connections get `bytes` and then nothing more, never an end.
  void SetReplyAndHold(std::string bytes);

  // The bytes of each request received so far, in order of arrival.
  std::vector<std::string> Requests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
  std::string m_address;
  uint16_t m_port = 0;
};

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_WEB_SERVER_H_
