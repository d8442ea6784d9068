// The filter loop: standard input to standard output, a line at a time, for
// the positional form and for standard input in the files form.
#ifndef QUILLON_CLI_STREAM_H_
#define QUILLON_CLI_STREAM_H_

#include "engine/engine.h"

namespace quillon {

// Formats standard input to standard output with cfg, its base from the
// first line. What is formatted goes out before any read that would wait, so
// a producer that sends a line and waits for its result gets it, while a
// document that is all there goes out in writes of Output::kFlushSize.
// Returns false after reporting a read or write failure (a closed pipe is not
// reported) or a line that did not fit in memory; what was formatted before
// it has gone out. Standard output stays open.
[[nodiscard]] bool StreamStdin(const FormatConfig& cfg);

}  // namespace quillon

#endif  // QUILLON_CLI_STREAM_H_
