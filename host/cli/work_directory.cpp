/*
 * Resolves paths against the current directory and moves the process into a working directory for
 * a run. WorkDirectory::Enter records the directory it leaves, then switches to the given path
 * (creating it if missing) or to a fresh private temporary folder. The destructor switches back
 * and, for a temporary folder not marked to be kept, deletes it with its contents.
 */
#include "host/cli/work_directory.h"

#include <filesystem>
#include <random>

namespace refhost::cli {
namespace fs = std::filesystem;
namespace {

// Names tried for a new temporary directory before giving up.
constexpr int kTemporaryNameTries = 100;

// Yields an empty string rather than throwing when the current directory cannot be read.
std::string CurrentDirectory() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  return error ? std::string() : current.string();
}

// Makes a new directory, readable by its owner only, under the temporary
// folder; empty with `error` set when none could be made.
std::string MakeTemporaryDirectory(std::error_code& error) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The bound stops one short of the last index so the array's closing NUL is never picked.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kLetters) - 2);
  const fs::path base = fs::temp_directory_path(error);
  if (error) return std::string();
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    std::string name = "alertmod-host-";
    for (int letter = 0; letter < 6; ++letter) name += kLetters[pick(random)];
    const fs::path candidate = base / name;
    // create_directory returns false without an error when the name is taken, which sends the loop
    // on to the next random name.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      return candidate.string();
    }
    if (error) return std::string();
  }
  error = std::make_error_code(std::errc::file_exists);
  return std::string();
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  // Empty and rooted paths pass through unchanged; a relative one, say logs, is joined to the
  // current directory.
  if (path.empty() || fs::path(path).has_root_directory()) return path;
  return (fs::path(CurrentDirectory()) / path).string();
}

std::string DirectoryOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

WorkDirectory::~WorkDirectory() {
  if (m_previous.empty()) return;
  std::error_code error;
  fs::current_path(m_previous, error);
  if (error) return;
  if (m_temporary && !m_keep) fs::remove_all(m_path, error);
}

bool WorkDirectory::Enter(const std::string& path, bool temporary, std::string* error) {
  m_previous = CurrentDirectory();
  std::string target = AbsolutePath(path);
  std::error_code failure;
  if (target.empty() && temporary) {
    target = MakeTemporaryDirectory(failure);
    if (target.empty()) {
      *error = "cannot make a temporary directory: " + failure.message();
      return false;
    }
    m_temporary = true;
  }
  if (target.empty()) target = m_previous;
  fs::create_directories(target, failure);
  if (!failure) fs::current_path(target, failure);
  if (failure) {
    *error = "cannot use the working directory " + target + ": " + failure.message();
    return false;
  }
  m_path = target;
  return true;
}

}  // namespace refhost::cli
