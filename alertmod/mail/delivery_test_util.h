// A test double for the delivery side of the mail subsystem: a NotifyHelper
// whose program runs follow a script. Test-only; single-threaded.
#ifndef ALERTMOD_MAIL_DELIVERY_TEST_UTIL_H_
#define ALERTMOD_MAIL_DELIVERY_TEST_UTIL_H_

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "alertmod/mail/notify_file_stream.h"
#include "alertmod/mail/notify_helper.h"
#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {

class ScriptedHelper final : public NotifyHelper {
 public:
  explicit ScriptedHelper(testsupport::FakeHost& host)
      : NotifyHelper(host.callback(), *platform::SystemEnvForTests()) {}

  void ReportStatus(int32_t profileId, int32_t status) override {
    statuses.emplace_back(profileId, status);
  }
  bool RunProcess(const std::vector<std::string>& arguments, const std::string&, int32_t& exitCode,
                  std::vector<std::string>&) override {
    runs.push_back(arguments);
    // The job removes a message file once it is sent; keep what was sent
    // (the file follows "-T", before the server's address).
    messages.push_back(testsupport::ReadFile(arguments.at(arguments.size() - 2)));
    exitCode = exitCodes.empty() ? 0 : exitCodes.front();
    if (!exitCodes.empty()) exitCodes.pop_front();
    return true;
  }

  std::deque<int32_t> exitCodes;  // of successive runs
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> messages;  // the message file's content at each run
  std::vector<std::pair<int32_t, int32_t>> statuses;
};

}  // namespace hx

#endif  // ALERTMOD_MAIL_DELIVERY_TEST_UTIL_H_
