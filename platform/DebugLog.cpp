/*
 * Sends one-line diagnostics to an installed sink, or to stderr when no sink is set. DebugLogf
 * formats into a buffer sized by a measuring pass and passes the text on to DebugLog. All three
 * functions share one function-local static sink.
 */
#include "platform/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace lumora {

namespace {
DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}
}  // namespace

void DebugLog(std::string_view line) {
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (Sink()) {
    Sink()(text);
    return;
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void DebugLogf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The measuring pass uses a copy because it consumes its va_list. When n is 0 or negative, text
  // stays empty and an empty line is still logged.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(std::size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), std::size_t(n));
  }
  va_end(args);
  DebugLog(text);
}

DebugSink SetDebugSink(DebugSink sink) {
  // Moves the current sink out before the new one is stored, so the caller gets it back.
  DebugSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace lumora
