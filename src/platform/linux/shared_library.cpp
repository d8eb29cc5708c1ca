/*
 * Wraps dlopen and dlsym for libraries loaded on demand. LoadSharedLibrary opens one, lets the
 * caller's resolve function look up each symbol through FindSharedSymbol, and traces one reason
 * when the library or a symbol is missing.
 */
#include "platform/linux/shared_library.h"

#include <dlfcn.h>

#include "platform/trace.h"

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
  // Only the first missing name is kept, so the trace names the earliest failed lookup.
  if (!found && missing->empty()) *missing = symbol;
  return found;
}

bool LoadSharedLibrary(const char* area, const char* kind, const std::string& name,
                       const std::function<void(void* library, std::string* missing)>& resolve) {
  std::string why;
  void* library = OpenSharedLibrary(kind, name, &why);
  if (library) {
    std::string missing;
    resolve(library, &missing);
    if (missing.empty()) return true;
    why = std::string(kind) + " library " + name + " lacks " + missing;
  }
  Trace("%s: %s\n", area, why.c_str());
  return false;
}

}  // namespace qv
