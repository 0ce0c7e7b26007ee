// A fresh directory under the temporary folder (TMPDIR or /tmp; on Windows
// GetTempPath), removed with its content when the object goes. ScopedChdir
// makes it the working directory for a test.
#ifndef ALERTMOD_TESTS_SUPPORT_TEMP_DIR_H_
#define ALERTMOD_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  // std::filesystem, not mkdtemp, so that the Windows build of the tests has
  // the same helper: its temp_directory_path honours TMPDIR here and answers
  // GetTempPath there.
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("alertmod-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) m_path = candidate.string();
    }
    if (m_path.empty()) throw std::runtime_error("no temporary directory under " + base.string());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // `name` joined to the directory.
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Changes the working directory for the object's life.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    std::error_code error;
    m_previous = std::filesystem::current_path(error).string();
    std::filesystem::current_path(dir, error);
    if (error) throw std::runtime_error("chdir failed: " + dir);
  }
  ~ScopedChdir() {
    // Nothing sensible to do on failure in a destructor; the next test sets its own.
    std::error_code ignored;
    if (!m_previous.empty()) std::filesystem::current_path(m_previous, ignored);
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string m_previous;
};

// Reads a whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes a whole file; false on failure.
inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

inline bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// How a program run by RunCommand ended: its exit code (-1 when it did not
// exit) and what it wrote, standard output and standard error together.
struct CommandOutcome {
  int status = -1;
  std::string output;
};

// Runs `words` (the program and its arguments, each quoted for the shell)
// in the current directory and waits for it.
CommandOutcome RunCommand(const std::vector<std::string>& words);

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_TEMP_DIR_H_
