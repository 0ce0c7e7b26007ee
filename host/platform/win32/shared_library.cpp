#include "host/platform/shared_library.h"

#include <windows.h>

#include <filesystem>

namespace refhost::platform {

const char kModuleFileName[] = "alertmod.dll";

void* OpenLibrary(const std::string& path, std::string* error) {
  // The loader wants backslashes; paths joined with '/' are made so.
  const std::string native = std::filesystem::path(path).make_preferred().string();
  HMODULE library = LoadLibraryA(native.c_str());
  if (library == nullptr && error != nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

std::string ProgramPath() {
  char path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return std::string();
  return std::string(path, n);
}

}  // namespace refhost::platform
