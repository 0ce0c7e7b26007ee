#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#ifdef _WIN32
#include <process.h>

#include <chrono>
#include <thread>
#else
#include <sys/wait.h>
#endif

namespace testsupport {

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
