// Shared libraries opened by path: the alert module. A library stays loaded
// until it is closed.
#ifndef ALERTMOD_HOST_PLATFORM_SHARED_LIBRARY_H_
#define ALERTMOD_HOST_PLATFORM_SHARED_LIBRARY_H_

#include <string>

namespace refhost::platform {

// The module's file name as its build names it, beside the host's program
// folder: "libalertmod.so" or "alertmod.dll".
extern const char kModuleFileName[];

// Null with `error` filled (when given) when the file cannot be loaded.
void* OpenLibrary(const std::string& path, std::string* error);
// Null when the library exports no `name`.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The path of the running program's own file; empty when unknown.
std::string ProgramPath();

}  // namespace refhost::platform

#endif  // ALERTMOD_HOST_PLATFORM_SHARED_LIBRARY_H_
