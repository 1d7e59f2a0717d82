// A run over many files (--output-dir=DIR): each positional argument is
// decoded into DIR/NAME.txt or encoded into DIR/NAME.pdb, several files at
// once, each file's records on one thread.
//
// The whole run is refused before anything is written when an argument is
// a directory, when two inputs would write the same output, or when an
// output would replace another input. After that, each file stands alone:
// the guards of a single run refuse (skip) it or the converter fails it,
// its messages are printed together under its name, and the others go on.
// The run ends with one summary line and the exit code of the first file,
// in the order given, that failed or was skipped (0 when none did); a
// report that could not be written whole ends it with 5 instead, since
// without it a script cannot tell which files failed.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "convert/default_names.h"

namespace palmdoc::cli {

// The outputs' names and the books' titles are the library's
// (default_names.h): --title, when given, takes the titles' place.
using palmdoc::decoded_file_name;
using palmdoc::encoded_file_name;
using palmdoc::title_from_file_name;
using palmdoc::title_from_text;
// Runs a decode_collection or encode_collection command line; returns the
// exit code.
int run_collection(const CommandLine& line);

}  // namespace palmdoc::cli
