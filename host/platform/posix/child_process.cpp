#include "host/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/mutex.h"
#include "host/thread_annotations.h"

extern char** environ;

namespace refhost::platform {
namespace {

// Reads of output left in the pipes after the program ended; bounds the
// drain when a leftover child of the program keeps writing.
constexpr int kMaxDrainReads = 64;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Starts `arguments` in a process group of its own, with `childFds` as its
// standard input, output and error and every other descriptor closed.
// Returns 0 or the error number of the failed start.
int Spawn(const std::vector<std::string>& arguments, const int childFds[3], pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, childFds[i], i);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  // The host's threads block or ignore signals the program expects to have.
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A write into a pipe whose reader is gone raises SIGPIPE in the writing
// thread; run threads block it and take the write's EPIPE instead.
void BlockBrokenPipeSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void DiscardBrokenPipeSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  timespec none{};
  sigtimedwait(&signals, nullptr, &none);
}

int32_t ExitValue(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

struct ChildProcess::State {
  ~State() {
    CloseFd(pidFd);
    CloseFd(wakeFd);
    CloseFd(stdinFd);
    CloseFd(stdoutFd);
    CloseFd(stderrFd);
  }

  // Writes what the pipe takes of the pending input; closes the program's
  // input once it is ended or the program stopped reading.
  void FeedInput();
  // Forwards one read of `fd`; false at its end or when nothing was there.
  bool ForwardOutput(int& fd, Stream stream, std::vector<char>& buffer, const OutputFn& output);
  // Waits for input to feed, output to forward and the end of the program.
  // Without a process descriptor the end is seen when both outputs close.
  void PumpUntilExit(std::vector<char>& buffer, const OutputFn& output);

  pid_t pid = -1;
  int pidFd = -1;   // readable once the program has ended
  int wakeFd = -1;  // signalled when input arrives
  int stdoutFd = -1;
  int stderrFd = -1;
  Mutex mutex;
  int stdinFd GUARDED_BY(mutex) = -1;
  // Taken from the module, not yet written to the program.
  std::string input GUARDED_BY(mutex);
  bool inputEnded GUARDED_BY(mutex) = false;
  bool reaped GUARDED_BY(mutex) = false;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments,
                                                  int32_t* error) {
  auto state = std::make_unique<State>();
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  int failure = 0;
  for (auto& pipe : pipes) {
    if (pipe2(pipe, O_CLOEXEC) != 0 && failure == 0) failure = errno;
  }
  state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0 && failure == 0) failure = errno;
  const int childFds[3] = {pipes[0][0], pipes[1][1], pipes[2][1]};
  if (failure == 0) failure = Spawn(arguments, childFds, state->pid);
  // The program has its own copies of its ends.
  CloseFd(pipes[0][0]);
  CloseFd(pipes[1][1]);
  CloseFd(pipes[2][1]);
  {
    MutexLock lock(state->mutex);
    state->stdinFd = pipes[0][1];
  }
  state->stdoutFd = pipes[1][0];
  state->stderrFd = pipes[2][0];
  if (failure != 0) {
    *error = failure;
    return nullptr;
  }
  // Without a process descriptor the run ends when both outputs close.
  state->pidFd = static_cast<int>(syscall(SYS_pidfd_open, state->pid, 0));
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

int32_t ChildProcess::Id() const {
  return m_state->pid;
}

void ChildProcess::Write(const char* data, size_t length, bool last) {
  {
    MutexLock lock(m_state->mutex);
    if (m_state->inputEnded) return;
    m_state->input.append(data, length);
    m_state->inputEnded = last;
  }
  uint64_t one = 1;
  ssize_t ignored = write(m_state->wakeFd, &one, sizeof(one));
  (void)ignored;
}

void ChildProcess::State::FeedInput() {
  MutexLock lock(mutex);
  while (!input.empty() && stdinFd >= 0) {
    ssize_t n = write(stdinFd, input.data(), input.size());
    if (n > 0) {
      input.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      // The program stopped reading: what it did not take is dropped.
      if (n < 0 && errno == EPIPE) DiscardBrokenPipeSignal();
      CloseFd(stdinFd);
      input.clear();
    }
  }
  if (input.empty() && inputEnded) CloseFd(stdinFd);
}

bool ChildProcess::State::ForwardOutput(int& fd, Stream stream, std::vector<char>& buffer,
                                        const OutputFn& output) {
  ssize_t n = read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    output(stream, buffer.data(), static_cast<size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) CloseFd(fd);
  return false;
}

void ChildProcess::State::PumpUntilExit(std::vector<char>& buffer, const OutputFn& output) {
  for (;;) {
    int pendingInputFd = -1;
    {
      MutexLock lock(mutex);
      if (!input.empty()) pendingInputFd = stdinFd;
    }
    pollfd fds[5] = {{pidFd, POLLIN, 0},
                     {wakeFd, POLLIN, 0},
                     {stdoutFd, POLLIN, 0},
                     {stderrFd, POLLIN, 0},
                     {pendingInputFd, POLLOUT, 0}};
    if (poll(fds, 5, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      ssize_t ignored = read(wakeFd, &count, sizeof(count));
      (void)ignored;
    }
    FeedInput();
    if (fds[2].revents != 0) ForwardOutput(stdoutFd, Stream::kOutput, buffer, output);
    if (fds[3].revents != 0) ForwardOutput(stderrFd, Stream::kErrorOutput, buffer, output);
    if (fds[0].revents != 0) return;
    if (pidFd < 0 && stdoutFd < 0 && stderrFd < 0) return;
  }
}

int32_t ChildProcess::Pump(size_t maxPiece, const OutputFn& output) {
  State& state = *m_state;
  std::vector<char> buffer(maxPiece);
  BlockBrokenPipeSignal();
  {
    MutexLock lock(state.mutex);
    SetNonBlocking(state.stdinFd);
  }
  SetNonBlocking(state.stdoutFd);
  SetNonBlocking(state.stderrFd);
  state.PumpUntilExit(buffer, output);
  // Children the program left behind would keep its pipes open and outlive
  // the run. The program itself is not reaped yet, so its group id cannot
  // name anyone else.
  if (state.pidFd >= 0) kill(-state.pid, SIGKILL);
  // The program's last output is still in the pipes.
  for (int i = 0; i < kMaxDrainReads && state.stdoutFd >= 0; ++i) {
    if (!state.ForwardOutput(state.stdoutFd, Stream::kOutput, buffer, output)) break;
  }
  for (int i = 0; i < kMaxDrainReads && state.stderrFd >= 0; ++i) {
    if (!state.ForwardOutput(state.stderrFd, Stream::kErrorOutput, buffer, output)) break;
  }
  int status = 0;
  MutexLock lock(state.mutex);
  while (waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {
  }
  state.reaped = true;
  CloseFd(state.stdinFd);
  return ExitValue(status);
}

void ChildProcess::Kill() {
  MutexLock lock(m_state->mutex);
  // Until it is reaped the program's id cannot name another process.
  if (!m_state->reaped) kill(-m_state->pid, SIGKILL);
}

}  // namespace refhost::platform
