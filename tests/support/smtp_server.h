// A real SMTP server for tests: Debian's aiosmtpd, started as a child process
// on 127.0.0.1 with a free port. Plain, STARTTLS-required or SMTPS, with or
// without AUTH. Each message it accepts is kept as the exact bytes received
// and its recipients. Fails the test loudly when /usr/bin/python3 or aiosmtpd is
// missing. Use from the test's thread. Neither it nor PostfixRelay is copied.
#ifndef ALERTMOD_TESTS_SUPPORT_SMTP_SERVER_H_
#define ALERTMOD_TESTS_SUPPORT_SMTP_SERVER_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Waits until `done` holds, looking every few milliseconds, for what comes
// from another process with no request to the host (files, mail).
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

struct ReceivedMail {
  std::string data;  // the message bytes as received
  std::vector<std::string> rcptTos;
};

class SmtpTestServer {
 public:
  enum class Mode { kPlain, kStartTls, kSmtps };
  struct Options {
    Mode mode = Mode::kPlain;
    std::string user;  // AUTH is required when not empty
    std::string password;
  };

  explicit SmtpTestServer(Options options);
  SmtpTestServer() : SmtpTestServer(Options{}) {}
  ~SmtpTestServer() { Stop(); }

  // The port it listens on; stays the same across Stop() and Start().
  int port() const { return m_port; }

  // Ends the server process; connections are refused afterwards.
  void Stop();
  // Starts it again on the same port, keeping the messages received so far.
  void Start();

  // The messages received so far, in order.
  std::vector<ReceivedMail> Messages() const;
  // Waits until at least `count` messages arrived. Polls the output directory,
  // since the server is another process.
  bool WaitForMessages(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  Options m_options;
  TempDir m_dir;  // the messages, and the certificate and key in the TLS modes
  int m_port = 0;
  pid_t m_pid = -1;
};

// Python's email package's reading of the message file `path`: the listing
// of mail_parts.py, which writes the text part and the attachments into the
// directory `path`.parts.
std::string MailParts(const std::string& path);

// A real Postfix hardened against SMTP smuggling (a line not ended by CR LF
// is refused), started as a private instance under a temporary directory on
// a free port of 127.0.0.1, relaying every message it accepts to
// 127.0.0.1:`relayPort`. Needs root and Debian's postfix; fails the test
// loudly without them. Stopped when destroyed, also after a failure.
class PostfixRelay {
 public:
  explicit PostfixRelay(int relayPort);
  ~PostfixRelay();

  int port() const { return m_port; }

 private:
  TempDir m_dir;
  int m_port = 0;
};

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_SMTP_SERVER_H_
