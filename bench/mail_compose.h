// The load of the mail composition benchmarks: one message with a 10 MiB
// attachment, composed in a scratch working directory. Used by one thread.
#ifndef ALERTMOD_BENCH_MAIL_COMPOSE_H_
#define ALERTMOD_BENCH_MAIL_COMPOSE_H_

#include <cstddef>
#include <string>

#include "alertmod/mail/mail_file.h"
#include "tests/support/temp_dir.h"

namespace mailbench {

constexpr size_t kAttachmentBytes = 10 * 1048576;

// The attachment's bytes: pseudo-random, made once.
const std::string& Attachment();

// A scratch working directory holding "data/Lobby.jpg" (the attachment)
// for its life.
class Workspace {
 public:
  Workspace();

  // Whether the attachment was written.
  bool ok() const { return m_ok; }

 private:
  testsupport::TempDir m_dir;
  testsupport::ScopedChdir m_chdir{m_dir.path()};
  bool m_ok = false;
};

// Composes the benchmark's message (inside a Workspace) into `mail`.
bool Compose(hx::MailFile& mail);

// The encoded attachment of a composed message: the text between its part
// header and the closing boundary.
std::string EncodedAttachment(const std::string& message);

}  // namespace mailbench

#endif  // ALERTMOD_BENCH_MAIL_COMPOSE_H_
