// The load of the mail composition benchmarks: one message with a 10 MiB
// attachment, composed in a scratch working directory. Used by one thread.
#ifndef ALERTMOD_BENCH_MAIL_COMPOSE_H_
#define ALERTMOD_BENCH_MAIL_COMPOSE_H_

#include <cstddef>
#include <filesystem>
#include <string>

#include "alertmod/mail/mail_file.h"

namespace mailbench {

constexpr size_t kAttachmentBytes = 10 * 1048576;

// The attachment's bytes: pseudo-random, made once.
const std::string& Attachment();

// A scratch directory holding "data/Lobby.jpg" (the attachment), which is the
// process's working directory for the workspace's life.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Whether the directory and the attachment were made.
  bool ok() const { return m_ok; }

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_dir;
  bool m_ok = false;
};

// Composes the benchmark's message (inside a Workspace) into `mail`.
bool Compose(hx::MailFile& mail);

// The encoded attachment of a composed message: the text between its part
// header and the closing boundary.
std::string EncodedAttachment(const std::string& message);

std::string ReadWholeFile(const std::string& path);

}  // namespace mailbench

#endif  // ALERTMOD_BENCH_MAIL_COMPOSE_H_
