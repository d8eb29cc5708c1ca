// Bounds on what the JSON reader is given, so that reading any file the store accepts costs a
// bounded time and memory. jsoncpp keeps every array element and object member as a map node of
// a few hundred bytes: a 15 MiB file holding one array of small numbers parsed for ten seconds
// into a gigabyte. Before parsing, the text is scanned once (strings, comments and nesting are
// followed; values are not checked, the parser does that) and copied without the items that a
// container holds past kMaxJsonContainerItems. Every list the program keeps is far shorter
// (the longest, a user effect, holds 1024 steps), so nothing the program wrote is ever cut.
//
// A text with more than kMaxJsonTokens tokens after that (strings, numbers, literals, container
// openings), or nested deeper than kMaxJsonDepth, is refused outright: no file the program
// writes comes near either bound, and trimming such a text would not leave a useful document.
//
// The writer runs the same scan over the text it is about to write and refuses a document that
// would not read back whole, so every file the store writes is read back as it was written.
//
// Pure functions; callable from any thread. Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

inline constexpr size_t kMaxJsonContainerItems = 4096;
inline constexpr size_t kMaxJsonTokens = size_t{1} << 18;
inline constexpr size_t kMaxJsonDepth = 256;

enum class JsonBoundResult {
  kWhole,     // within every bound; the text is to be parsed as it is (*out stays empty)
  kTrimmed,   // containers were cut to kMaxJsonContainerItems; *out holds the shorter text
  kTooLarge,  // more tokens than kMaxJsonTokens
  kTooDeep,   // nested deeper than kMaxJsonDepth
};

// Scans `text`; when containers must be cut and `out` is given, copies the text there without
// the items past the bound. Text that is not JSON is left to the parser to reject.
JsonBoundResult BoundJsonText(std::string_view text, std::string* out);

}  // namespace qv
