/*
 * Runs mail servers for tests as child processes. SmtpTestServer starts a Python SMTP script in
 * its own directory and learns the port from the "PORT <n>" line it prints. It then reads received
 * mail back from the numbered .eml and .rcpt files the script writes there. PostfixRelay starts
 * and stops a Postfix relay through a shell script and parses its port the same way. PollUntil
 * drives the waits by checking every 10 ms.
 */
#include "tests/support/smtp_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kPostfixRelayScript[] = ALERTMOD_TEST_SUPPORT_DIR "/postfix_relay.sh";

// Starts `args`, which dies with us, and reads "PORT <n>" from its standard
// output; the port is 0 when it does not come.
pid_t Spawn(const std::vector<std::string>& args, int* port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel sends the child SIGKILL when its parent dies, so a crashed test leaves no server
    // running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], STDOUT_FILENO);
    // execv does not search PATH, hence the absolute interpreter path. If the exec fails, the
    // child exits 127, the pipe closes unread and the port comes out 0.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its own write end. Otherwise fscanf would never see end-of-file when the
  // child exits without printing.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  if (fscanf(out, "PORT %d", port) != 1) *port = 0;
  fclose(out);
  return pid;
}

}  // namespace

// `done` is checked before the deadline, so it runs at least once even with a zero timeout. The
// loop gives up only after a failed check past the deadline.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

SmtpTestServer::SmtpTestServer(Options options) : m_options(std::move(options)) {
  // A certificate is made only for the TLS modes. The cert and key paths are still passed in plain
  // mode.
  if (m_options.mode != Mode::kPlain) {
    // A self-signed certificate for 127.0.0.1.
    const CommandOutcome made = RunCommand(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=127.0.0.1", "-keyout", m_dir.File("key.pem"), "-out", m_dir.File("cert.pem")});
    EXPECT_EQ(made.status, 0) << "the openssl command makes the test certificate";
  }
  Start();
}

void SmtpTestServer::Start() {
  // A second Start while running does nothing. After Stop, m_port still holds the old port, so a
  // restart asks the script for the same port again.
  if (m_pid > 0) return;
  // Indexed by the Mode value, so this order must match Mode's enumerators.
  const char* modes[] = {"plain", "starttls", "smtps"};
  std::vector<std::string> args = {kPython,  ALERTMOD_TEST_SUPPORT_DIR "/smtp_server.py",
                                   "--dir",  m_dir.path(),
                                   "--port", std::to_string(m_port),
                                   "--mode", modes[static_cast<int>(m_options.mode)],
                                   "--cert", m_dir.File("cert.pem"),
                                   "--key",  m_dir.File("key.pem")};
  if (!m_options.user.empty()) {
    args.insert(args.end(), {"--user", m_options.user, "--password", m_options.password});
  }
  m_pid = Spawn(args, &m_port);
  ASSERT_GT(m_port, 0)
      << "the SMTP test server did not start (are python3 and aiosmtpd installed?)";
}

void SmtpTestServer::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

std::vector<ReceivedMail> SmtpTestServer::Messages() const {
  std::vector<ReceivedMail> mails;
  // Reads 1.eml, 2.eml and so on until the first missing number. Recipients are the
  // whitespace-separated words of the matching .rcpt file.
  for (int n = 1; FileExists(m_dir.File(std::to_string(n) + ".eml")); ++n) {
    mails.push_back({ReadFile(m_dir.File(std::to_string(n) + ".eml")), {}});
    std::istringstream rcpts(ReadFile(m_dir.File(std::to_string(n) + ".rcpt")));
    for (std::string rcpt; rcpts >> rcpt;) mails.back().rcptTos.push_back(rcpt);
  }
  return mails;
}

bool SmtpTestServer::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  // Only checks that the count-th file exists. With count 3 it waits for "3.eml" and does not look
  // at earlier files.
  return PollUntil([&] { return FileExists(m_dir.File(std::to_string(count) + ".eml")); }, timeout);
}

std::string MailParts(const std::string& path) {
  const CommandOutcome run =
      RunCommand({kPython, ALERTMOD_TEST_SUPPORT_DIR "/mail_parts.py", path, path + ".parts"});
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

PostfixRelay::PostfixRelay(int relayPort) {
  const CommandOutcome start =
      RunCommand({kPostfixRelayScript, "start", m_dir.path(), std::to_string(relayPort)});
  // Takes the last "PORT " in the script's output. stoi reads the digits after it. On failure
  // m_port keeps its initial value and the check below reports it.
  const size_t found = start.output.rfind("PORT ");
  if (start.status == 0 && found != std::string::npos)
    m_port = std::stoi(start.output.substr(found + 5));
  EXPECT_GT(m_port, 0) << "Postfix (Debian's postfix, run as root) did not start: " << start.output;
}

PostfixRelay::~PostfixRelay() {
  // Fails harmlessly when Postfix never started, which the constructor reported.
  RunCommand({kPostfixRelayScript, "stop", m_dir.path()});
}

}  // namespace testsupport
