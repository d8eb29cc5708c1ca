#include "profiles/json_bounds.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Ends a number, a literal or a run of stray characters.
bool EndsBareToken(char c) {
  switch (c) {
    case '"':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case ':':
    case '/':
      return true;
    default:
      return IsSpace(c);
  }
}

// The position after the string that opens at `i` (the reader's escapes skip one character).
size_t SkipString(std::string_view text, size_t i) {
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == '"') {
      return j + 1;
    }
  }
  return text.size();
}

// The position after the comment that opens at `i`, or i + 1 for a lone "/".
size_t SkipComment(std::string_view text, size_t i) {
  if (i + 1 >= text.size()) return text.size();
  if (text[i + 1] == '/') {
    const size_t end = text.find('\n', i + 2);
    return end == std::string_view::npos ? text.size() : end + 1;
  }
  if (text[i + 1] == '*') {
    const size_t end = text.find("*/", i + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  return i + 1;
}

}  // namespace

JsonBoundResult BoundJsonText(std::string_view text, std::string* out) {
  if (out != nullptr) out->clear();
  // Commas seen in each open container: its items are one more.
  std::vector<size_t> commas;
  size_t tokens = 0;
  // While non-zero, the items of the container open at this depth are being left out; nothing
  // inside it counts towards the token bound since the reader will not see it.
  size_t skipDepth = 0;
  size_t copyFrom = 0;
  bool trimmed = false;

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool skipping = skipDepth != 0;
    switch (c) {
      case '"':
        if (!skipping) ++tokens;
        i = SkipString(text, i);
        break;
      case '/':
        i = SkipComment(text, i);
        break;
      case '[':
      case '{':
        if (!skipping) ++tokens;
        commas.push_back(0);
        if (commas.size() > kMaxJsonDepth) return JsonBoundResult::kTooDeep;
        ++i;
        break;
      case ']':
      case '}':
        if (!commas.empty()) {
          if (skipping && commas.size() == skipDepth) {
            skipDepth = 0;
            copyFrom = i;  // the closing bracket is kept
          }
          commas.pop_back();
        }
        ++i;
        break;
      case ',':
        if (!skipping && !commas.empty() && ++commas.back() == kMaxJsonContainerItems) {
          // The last item kept ends here; the comma and the rest of the container go.
          if (out != nullptr) out->append(text.substr(copyFrom, i - copyFrom));
          skipDepth = commas.size();
          trimmed = true;
        }
        ++i;
        break;
      case ':':
        ++i;
        break;
      default:
        if (IsSpace(c)) {
          ++i;
          break;
        }
        if (!skipping) ++tokens;
        while (i < text.size() && !EndsBareToken(text[i])) ++i;
        break;
    }
    if (tokens > kMaxJsonTokens) return JsonBoundResult::kTooLarge;
  }
  if (!trimmed) return JsonBoundResult::kWhole;
  // A text that ends inside a container being cut has nothing more to keep; the reader
  // rejects the unclosed container.
  if (out != nullptr && skipDepth == 0) out->append(text.substr(copyFrom));
  return JsonBoundResult::kTrimmed;
}

}  // namespace qv
