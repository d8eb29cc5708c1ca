#include "platform/linux/shared_library.h"

#include <dlfcn.h>

namespace qv {

void* OpenSharedLibrary(const char* kind, const std::string& name, std::string* why) {
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    *why = std::string(kind) + " library " + name + " not found: " + (error ? error : "?");
  }
  return library;
}

void* FindSharedSymbol(void* library, const char* symbol, std::string* missing) {
  void* found = ::dlsym(library, symbol);
  if (!found && missing->empty()) *missing = symbol;
  return found;
}

}  // namespace qv
