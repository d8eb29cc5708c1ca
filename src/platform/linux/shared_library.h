// Libraries opened with dlopen() the first time a feature needs them, instead of being linked:
// a start then neither maps nor relocates them. Each user keeps a table of the functions it
// calls, typed from the library's own headers (decltype of the declaration), so that a wrong
// signature does not compile.
#pragma once

#include <functional>
#include <string>

namespace qv {

// The library's handle, or nullptr with the reason in `why` ("<kind> library <name> not found:
// ..."). RTLD_LOCAL: its symbols stay out of the program's namespace, where they could stand in
// for another library's. Libraries opened here are never closed.
void* OpenSharedLibrary(const char* kind, const std::string& name, std::string* why);

// `symbol` looked up in `library` into `out` (nullptr when missing); the first missing name is
// kept in `missing`, so that one check after all lookups tells which one lacked.
void* FindSharedSymbol(void* library, const char* symbol, std::string* missing);

template <typename F>
void ResolveSharedSymbol(void* library, const char* symbol, F* out, std::string* missing) {
  *out = reinterpret_cast<F>(FindSharedSymbol(library, symbol, missing));
}

// Opens `name` and has `resolve` look its symbols up (ResolveSharedSymbol with the `missing` it is
// given). False when the library is not there or lacks a symbol; the reason is traced, as
// "<area>: <kind> library <name> not found: ..." or "... lacks <symbol>".
bool LoadSharedLibrary(const char* area, const char* kind, const std::string& name,
                       const std::function<void(void* library, std::string* missing)>& resolve);

}  // namespace qv
