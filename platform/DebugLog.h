// Diagnostic lines for the developer: a skipped file, a refused path, a value
// that could not be used. One line per message, to stderr unless a sink is
// installed (the Qt side routes them to the logging category "lumora").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumora {

using DebugSink = std::function<void(std::string_view line)>;

// Writes one line (a trailing newline in `line` is dropped; inner newlines
// become spaces so that one message stays one line).
void DebugLog(std::string_view line);
// printf-style convenience.
void DebugLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the sink; an empty one restores stderr. Returns the previous sink.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace lumora
