// C runtime calls that the systems spell differently.
#ifndef ALERTMOD_HOST_PLATFORM_C_RUNTIME_H_
#define ALERTMOD_HOST_PLATFORM_C_RUNTIME_H_

#include <cstdio>
#include <ctime>

namespace refhost::platform {

// `when` in the local time zone; thread-safe.
std::tm LocalTime(std::time_t when);

// Whether `stream` writes to a terminal (a console).
bool IsTerminal(std::FILE* stream);

}  // namespace refhost::platform

#endif  // ALERTMOD_HOST_PLATFORM_C_RUNTIME_H_
