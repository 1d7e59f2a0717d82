// Guards against ordinary mistakes that would cost a user a file, checked
// before anything is read or written: the output naming the very file that is
// read (through any path or link), a Doc file given as the text to encode,
// and an existing output of the other kind (a text about to be replaced by a
// Doc file, or a Doc file by a text).
//
// The guards only look: they stat each path and read the first bytes of a
// regular file through a descriptor of their own, so nothing that the
// conversion reads later is consumed. Outputs that cannot be replaced (a
// terminal, a pipe, /dev/null) and names of descriptors the shell opened
// (/dev/stdout, /dev/fd/N) are written as they stand and never refused.
#pragma once

#include <optional>
#include <string>

namespace palmdoc::cli {

enum class PathRefusal {
  none,
  same_file,           // the output is the input file itself
  text_is_doc_file,    // the text to encode is a Doc file
  output_is_not_doc,   // encoding would replace a non-empty file that is not a Doc file
  output_is_doc_file,  // decoding would replace a Doc file
};

struct PathCheck {
  PathRefusal refusal = PathRefusal::none;
  std::string input;
  std::string output;

  bool refused() const { return refusal != PathRefusal::none; }
};

// `force` turns off every guard except the same-file one: replacing the
// input while it is being read can never give a sound result.
PathCheck check_encoding_paths(const std::string& text_path, const std::string& doc_path, bool force);
PathCheck check_decoding_paths(const std::string& doc_path, const std::optional<std::string>& text_path,
                               bool force);

}  // namespace palmdoc::cli
