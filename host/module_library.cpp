/*
 * Loads a shared module and binds its seven required entry points into function pointers; Open
 * fails on the first one that is missing.
 */
#include "host/module_library.h"

#include "host/platform/shared_library.h"

namespace refhost {
namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* target, std::string* error) {
  *target = reinterpret_cast<Fn>(platform::LibrarySymbol(handle, name));
  // The message is set only when the caller passed somewhere to put it.
  if (*target == nullptr && error != nullptr) *error = std::string("missing entry point ") + name;
  return *target != nullptr;
}

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Open(const std::string& path, std::string* error) {
  void* handle = platform::OpenLibrary(path, error);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<ModuleLibrary> module(new ModuleLibrary(handle));
  bool ok = Resolve(handle, "Load", &module->load, error) &&
            Resolve(handle, "Unload", &module->unload, error) &&
            Resolve(handle, "Open", &module->open, error) &&
            Resolve(handle, "Close", &module->close, error) &&
            Resolve(handle, "Read", &module->read, error) &&
            Resolve(handle, "Write", &module->write, error) &&
            Resolve(handle, "IOCTL", &module->ioctl, error);
  // Returning here destroys the partly bound module, whose destructor closes the library handle.
  if (!ok) return nullptr;
  return module;
}

ModuleLibrary::~ModuleLibrary() {
  platform::CloseLibrary(m_handle);
}

// Looks up further symbols by name, beyond the seven bound at open.
void* ModuleLibrary::Symbol(const char* name) const {
  return platform::LibrarySymbol(m_handle, name);
}

}  // namespace refhost
