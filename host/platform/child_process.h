// A program that the process service runs: started with pipes for its
// standard input, output and error, in a group of its own (a process group,
// or a job object) so that it can be killed with everything it started.
//
// Start and Pump belong to the run's thread; Write and Kill may be called
// from any thread, also while Pump runs.
#ifndef ALERTMOD_HOST_PLATFORM_CHILD_PROCESS_H_
#define ALERTMOD_HOST_PLATFORM_CHILD_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace refhost::platform {

class ChildProcess {
 public:
  // Which pipe a piece of output came from.
  enum class Stream { kOutput, kErrorOutput };
  using OutputFn = std::function<void(Stream stream, const char* data, size_t length)>;

  // Starts `arguments` (the program, a path or a name searched on PATH, then
  // its words) in the working directory. Null with `error` set to the
  // system's error number (errno, or the Win32 error) when it cannot start.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                             int32_t* error);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The system's id of the program.
  int32_t Id() const;

  // Queues `data` for the program's standard input without blocking; `last`
  // closes the input once everything queued is written. Input after the
  // last, or once the program stopped reading, is dropped.
  void Write(const char* data, size_t length, bool last);

  // Feeds input and forwards output (pieces of at most `maxPiece` bytes)
  // until the program has ended; then kills what it left behind in its group,
  // forwards what is left in the pipes and returns the exit value: the exit
  // code, or 128 + the signal that ended it. Called once.
  int32_t Pump(size_t maxPiece, const OutputFn& output);

  // Kills the program and its group; harmless once it has ended.
  void Kill();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace refhost::platform

#endif  // ALERTMOD_HOST_PLATFORM_CHILD_PROCESS_H_
