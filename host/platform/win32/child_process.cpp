#include "host/platform/child_process.h"

#include <windows.h>

#include <atomic>

#include "host/mutex.h"
#include "host/thread_annotations.h"

namespace refhost::platform {
namespace {

// Reads of output left in the pipes after the program ended; bounds the
// drain when a leftover child of the program keeps writing.
constexpr int kMaxDrainReads = 64;
// How long the drain waits for a read once the program's group is gone.
constexpr DWORD kDrainWaitMs = 1000;
constexpr DWORD kPipeBytes = 65536;
// The exit code of a program ended by Kill.
constexpr UINT kKilledExitCode = 1;

void CloseOnce(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// The host's end of one of the program's standard handles: a named pipe
// end for overlapped reads or writes, with at most one operation pending.
struct PipeEnd {
  PipeEnd() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) { overlapped.hEvent = event; }
  ~PipeEnd() {
    Cancel();
    CloseOnce(handle);
    CloseOnce(event);
  }

  bool open() const { return handle != nullptr; }

  enum class Outcome { kPending, kDone, kFailed };

  // Waits up to `waitMs` for the pending operation to end.
  Outcome Complete(DWORD waitMs, DWORD& transferred) {
    if (WaitForSingleObject(event, waitMs) != WAIT_OBJECT_0) return Outcome::kPending;
    pending = false;
    return GetOverlappedResult(handle, &overlapped, &transferred, FALSE) ? Outcome::kDone
                                                                         : Outcome::kFailed;
  }

  void Cancel() {
    if (!pending) return;
    CancelIoEx(handle, &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
    pending = false;
  }

  void Close() {
    Cancel();
    CloseOnce(handle);
  }

  HANDLE handle = nullptr;
  HANDLE event;
  OVERLAPPED overlapped{};
  bool pending = false;
  std::vector<char> buffer;
};

// Makes a pipe between the host's overlapped, uninherited end and the
// program's inheritable end; `programReads` for its standard input.
// Returns 0 or the Win32 error.
DWORD MakePipe(bool programReads, PipeEnd& host, HANDLE& program) {
  static std::atomic<unsigned> serial{0};
  const std::string name = "\\\\.\\pipe\\alertmod-host-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(serial++);
  const DWORD direction = programReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  host.handle = CreateNamedPipeA(
      name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBytes, kPipeBytes, 0, nullptr);
  if (host.handle == INVALID_HANDLE_VALUE) {
    host.handle = nullptr;
    return GetLastError();
  }
  SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
  const DWORD access =
      programReads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  program = CreateFileA(name.c_str(), access, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (program == INVALID_HANDLE_VALUE) {
    program = nullptr;
    return GetLastError();
  }
  return 0;
}

// One word of a command line, quoted as the C runtime's parser reads it back.
void AppendWord(const std::string& word, std::string& line) {
  if (!line.empty()) line += ' ';
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += word;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// Starts the command line suspended, inheriting `handles` as its standard
// input, output and error and no other handle. Returns 0 or the Win32 error.
DWORD Spawn(std::string line, HANDLE handles[3], PROCESS_INFORMATION& process) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return GetLastError();
  DWORD error = 0;
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 3 * sizeof(HANDLE), nullptr, nullptr)) {
    error = GetLastError();
  }
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  startup.lpAttributeList = list;
  const DWORD flags =
      EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED;
  if (error == 0 && !CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                    nullptr, &startup.StartupInfo, &process)) {
    error = GetLastError();
  }
  DeleteProcThreadAttributeList(list);
  return error;
}

// A job whose processes all end when it is closed; null when the system
// gives none.
HANDLE MakeJob() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  return job;
}

}  // namespace

struct ChildProcess::State {
  ~State() {
    CloseOnce(job);
    CloseOnce(process);
    CloseOnce(wake);
  }

  // Starts a write of the pending input when none is under way; closes the
  // program's input once it is ended.
  void FeedInput();
  // Writes what is left of the write buffer.
  void StartWrite();
  // Ends a finished write; the program stopped reading when it failed.
  void CompleteWrite();
  void StartRead(PipeEnd& pipe);
  // Forwards the finished read of `pipe` and starts the next; false when the
  // read is still pending after `waitMs` or the pipe closed.
  bool ForwardOutput(PipeEnd& pipe, Stream stream, DWORD waitMs, const OutputFn& output);
  void PumpUntilExit(const OutputFn& output);

  HANDLE process = nullptr;
  HANDLE job = nullptr;  // null when the system gave none: the program alone is killed
  DWORD id = 0;
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // set when input arrives
  PipeEnd stdinPipe;                                           // used by the pumping thread only
  PipeEnd stdoutPipe;
  PipeEnd stderrPipe;
  Mutex mutex;
  // Taken from the module, not yet handed to a write.
  std::string input GUARDED_BY(mutex);
  bool inputEnded GUARDED_BY(mutex) = false;
  bool inputClosed GUARDED_BY(mutex) = false;
  bool ended GUARDED_BY(mutex) = false;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ChildProcess::~ChildProcess() = default;

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments,
                                                  int32_t* error) {
  auto state = std::make_unique<State>();
  HANDLE programEnds[3] = {nullptr, nullptr, nullptr};
  DWORD failure = state->wake == nullptr ? GetLastError() : 0;
  if (failure == 0) failure = MakePipe(true, state->stdinPipe, programEnds[0]);
  if (failure == 0) failure = MakePipe(false, state->stdoutPipe, programEnds[1]);
  if (failure == 0) failure = MakePipe(false, state->stderrPipe, programEnds[2]);
  std::string line;
  for (const std::string& argument : arguments) AppendWord(argument, line);
  PROCESS_INFORMATION process{};
  if (failure == 0) failure = Spawn(line, programEnds, process);
  // The program has its own copies of its ends.
  for (HANDLE& end : programEnds) CloseOnce(end);
  if (failure != 0) {
    *error = static_cast<int32_t>(failure);
    return nullptr;
  }
  state->job = MakeJob();
  if (state->job != nullptr && !AssignProcessToJobObject(state->job, process.hProcess)) {
    CloseOnce(state->job);
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  state->process = process.hProcess;
  state->id = process.dwProcessId;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

int32_t ChildProcess::Id() const {
  return static_cast<int32_t>(m_state->id);
}

void ChildProcess::Write(const char* data, size_t length, bool last) {
  {
    MutexLock lock(m_state->mutex);
    if (m_state->inputEnded || m_state->inputClosed) return;
    m_state->input.append(data, length);
    m_state->inputEnded = last;
  }
  SetEvent(m_state->wake);
}

void ChildProcess::State::FeedInput() {
  if (stdinPipe.pending || !stdinPipe.open()) return;
  {
    MutexLock lock(mutex);
    if (input.empty()) {
      if (inputEnded) stdinPipe.Close();
      return;
    }
    stdinPipe.buffer.assign(input.begin(), input.end());
    input.clear();
  }
  StartWrite();
}

void ChildProcess::State::CompleteWrite() {
  DWORD written = 0;
  const PipeEnd::Outcome outcome =
      stdinPipe.pending ? stdinPipe.Complete(0, written) : PipeEnd::Outcome::kFailed;
  if (outcome == PipeEnd::Outcome::kPending) return;
  if (outcome == PipeEnd::Outcome::kFailed) {
    // The program stopped reading: what it did not take is dropped.
    stdinPipe.Close();
    MutexLock lock(mutex);
    inputClosed = true;
    input.clear();
    return;
  }
  stdinPipe.buffer.erase(stdinPipe.buffer.begin(), stdinPipe.buffer.begin() + written);
  if (!stdinPipe.buffer.empty()) StartWrite();
}

void ChildProcess::State::StartWrite() {
  if (!WriteFile(stdinPipe.handle, stdinPipe.buffer.data(),
                 static_cast<DWORD>(stdinPipe.buffer.size()), nullptr, &stdinPipe.overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    CompleteWrite();
    return;
  }
  stdinPipe.pending = true;
}

void ChildProcess::State::StartRead(PipeEnd& pipe) {
  if (!ReadFile(pipe.handle, pipe.buffer.data(), static_cast<DWORD>(pipe.buffer.size()), nullptr,
                &pipe.overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    pipe.Close();
    return;
  }
  pipe.pending = true;
}

bool ChildProcess::State::ForwardOutput(PipeEnd& pipe, Stream stream, DWORD waitMs,
                                        const OutputFn& output) {
  DWORD read = 0;
  if (!pipe.open()) return false;
  const PipeEnd::Outcome outcome = pipe.Complete(waitMs, read);
  if (outcome == PipeEnd::Outcome::kPending) return false;
  if (outcome == PipeEnd::Outcome::kFailed) {
    // The program's end closed, or the read failed.
    pipe.Close();
    return false;
  }
  if (read > 0) output(stream, pipe.buffer.data(), read);
  StartRead(pipe);
  return true;
}

void ChildProcess::State::PumpUntilExit(const OutputFn& output) {
  for (;;) {
    FeedInput();
    HANDLE waits[5] = {process, wake};
    DWORD count = 2;
    for (PipeEnd* pipe : {&stdinPipe, &stdoutPipe, &stderrPipe}) {
      if (pipe->pending) waits[count++] = pipe->event;
    }
    if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_FAILED) return;
    if (stdinPipe.pending) CompleteWrite();
    if (stdoutPipe.pending) ForwardOutput(stdoutPipe, Stream::kOutput, 0, output);
    if (stderrPipe.pending) ForwardOutput(stderrPipe, Stream::kErrorOutput, 0, output);
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
  }
}

int32_t ChildProcess::Pump(size_t maxPiece, const OutputFn& output) {
  State& state = *m_state;
  for (PipeEnd* pipe : {&state.stdoutPipe, &state.stderrPipe}) {
    pipe->buffer.resize(maxPiece);
    state.StartRead(*pipe);
  }
  state.PumpUntilExit(output);
  // Processes the program left behind would keep its pipes open and outlive
  // the run.
  if (state.job != nullptr) TerminateJobObject(state.job, kKilledExitCode);
  // The program's last output is still in the pipes.
  for (int i = 0; i < kMaxDrainReads; ++i) {
    if (!state.ForwardOutput(state.stdoutPipe, Stream::kOutput, kDrainWaitMs, output)) break;
  }
  for (int i = 0; i < kMaxDrainReads; ++i) {
    if (!state.ForwardOutput(state.stderrPipe, Stream::kErrorOutput, kDrainWaitMs, output)) break;
  }
  state.stdoutPipe.Close();
  state.stderrPipe.Close();
  state.stdinPipe.Close();
  WaitForSingleObject(state.process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(state.process, &code);
  MutexLock lock(state.mutex);
  state.ended = true;
  return static_cast<int32_t>(code);
}

void ChildProcess::Kill() {
  MutexLock lock(m_state->mutex);
  if (m_state->ended) return;
  if (m_state->job != nullptr) {
    TerminateJobObject(m_state->job, kKilledExitCode);
  } else {
    TerminateProcess(m_state->process, kKilledExitCode);
  }
}

}  // namespace refhost::platform
