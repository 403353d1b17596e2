// Writing results so that a reader never sees half a file: into a
// temporary file beside the target (`path.tmp.PID.N`), then renamed over it.
// Standard output cannot be replaced that way, so there every write is
// checked and a failure ends the program with status 1: a cut-off result
// must never look like a finished one.
#pragma once

#include <string>
#include <string_view>

namespace creditsim::cli {

// Throws CliError (exit 1) when the file cannot be written; the target is
// then left as it was and no temporary file remains.
void WriteFileAtomically(const std::string& path, const std::string& content);

// Writes `content` to standard output, after anything already buffered, and
// throws CliError (exit 1) when it does not all arrive.
void WriteStandardOutput(std::string_view content);

// Flushes what the program printed through std::cout or stdio; false (with
// errno set when the system said why) when any of it could not be written.
bool FlushStandardOutput();

}  // namespace creditsim::cli
