#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>

#include <chrono>
#include <thread>
#else
#include <sys/wait.h>
#endif

namespace testsupport {

// std::filesystem, not mkdtemp, so that the Windows build of the tests has
// the same helper: its temp_directory_path honours TMPDIR here and answers
// GetTempPath there.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    const std::filesystem::path candidate = base / ("alertmod-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) m_path = candidate.string();
  }
  if (m_path.empty()) throw std::runtime_error("no temporary directory under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(m_path, ignored);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  std::error_code error;
  m_previous = std::filesystem::current_path(error).string();
  std::filesystem::current_path(dir, error);
  if (error) throw std::runtime_error("chdir failed: " + dir);
}

ScopedChdir::~ScopedChdir() {
  // Nothing sensible to do on failure in a destructor; the next test sets its own.
  std::error_code ignored;
  if (!m_previous.empty()) std::filesystem::current_path(m_previous, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// The words as one shell command line, each in single quotes.
static std::string ShellCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    command += " '";
    for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  return command;
}

#ifndef _WIN32

CommandOutcome RunCommand(const std::vector<std::string>& words) {
  CommandOutcome outcome;
  FILE* pipe = popen((ShellCommand(words) + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
    outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

#else

// The tests run under Wine, where the commands are Linux programs. Wine gives
// such a program nothing through redirected standard handles and no exit code
// through its process handle, so a shell script under /tmp (Wine's Z: drive)
// sends the output to a file and, once the command is done, its exit status
// to another, which this side waits for.
CommandOutcome RunCommand(const std::vector<std::string>& words) {
  const std::string name = "/tmp/alertmod-run-" + std::to_string(std::random_device()());
  WriteFile("Z:" + name + ".sh", ShellCommand(words) + " > " + name + ".out 2>&1; echo $? > " +
                                     name + ".tmp; mv " + name + ".tmp " + name + ".status\n");
  if (_spawnl(_P_NOWAIT, "/bin/sh", "sh", (name + ".sh").c_str(), nullptr) == -1) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!FileExists("Z:" + name + ".status") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CommandOutcome outcome{-1, ReadFile("Z:" + name + ".out")};
  const std::string status = ReadFile("Z:" + name + ".status");
  if (!status.empty()) outcome.status = std::atoi(status.c_str());
  for (const char* suffix : {".sh", ".out", ".status"}) std::remove(("Z:" + name + suffix).c_str());
  return outcome;
}

#endif

}  // namespace testsupport
