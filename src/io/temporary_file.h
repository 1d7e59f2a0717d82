// Unnamed temporary files for data that must wait before it is written (a
// text read from a pipe, records bound for an output that cannot be
// repositioned). They go where the user's TMPDIR says, or /tmp, and vanish
// with the process however it ends.
#pragma once

#include <cstdio>

namespace palmdoc {

// A new temporary file open for reading and writing, with no name in the file
// system, in the directory that TMPDIR names (or /tmp when TMPDIR is unset or
// empty). Null when none can be made there.
std::FILE* unnamed_temporary_file();

}  // namespace palmdoc
