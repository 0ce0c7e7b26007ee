/*
 * Implements the runtime helpers with POSIX calls; localtime_r fills a tm owned by the caller.
 */
#include "host/platform/c_runtime.h"

#include <unistd.h>

namespace refhost::platform {

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

}  // namespace refhost::platform
