// The default names of default_names.h.
#include "convert/default_names.h"

namespace palmdoc {

namespace {

// A path without a slash comes back whole, and one that ends in a slash gives an empty name. The
// view points into `path`.
std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only `text` is folded, and only its A to Z, so `suffix` must be given in small letters: ".PDB"
// matches ".pdb", but a suffix of ".PDB" would match nothing.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view end = text.substr(text.size() - suffix.size());
  for (std::size_t k = 0; k < suffix.size(); ++k) {
    const char c = end[k] >= 'A' && end[k] <= 'Z' ? static_cast<char>(end[k] - 'A' + 'a') : end[k];
    if (c != suffix[k]) return false;
  }
  return true;
}

// "notes.txt" as "notes"; a name that starts with its only dot keeps it.
std::string_view without_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The line of `text` that starts at `at`, without its line end, and where
// the next one starts.
std::string_view line_at(std::string_view text, std::size_t at, std::size_t& next) {
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  // On a last line without a line break this is one past the size of `text`, so callers must check
  // `at` against the size before they call again.
  next = end + 1;
  std::string_view line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string decoded_file_name(std::string_view input_path) {
  std::string_view name = last_component(input_path);
  // The size test keeps a file named just ".pdb" from losing its whole name; it becomes
  // ".pdb.txt".
  if (name.size() > 4 && (ends_with_ignoring_case(name, ".pdb") || ends_with_ignoring_case(name, ".prc"))) {
    name.remove_suffix(4);
  }
  return std::string(name) + ".txt";
}

// Whatever follows the last dot is replaced, so "a.tar.gz" gives "a.tar.pdb".
std::string encoded_file_name(std::string_view input_path) {
  return std::string(without_extension(last_component(input_path))) + ".pdb";
}

std::string title_from_file_name(std::string_view input_path) {
  return std::string(without_extension(last_component(input_path)));
}

std::string title_from_text(std::string_view head) {
  // A byte order mark would otherwise hide a "Title:" on the first line.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t next = 0;
    const std::string_view line = line_at(head, at, next);
    at = next;
    if (line.substr(0, 6) != "Title:") continue;
    std::string title(trimmed(line.substr(6)));
    // A long title goes on over indented lines.
    while (at < head.size()) {
      const std::string_view more = line_at(head, at, next);
      if (more.empty() || (more.front() != ' ' && more.front() != '\t') || trimmed(more).empty()) break;
      title += ' ';
      title += trimmed(more);
      // Moves on only once the line is taken, so the line that ends the title is read again by the
      // outer loop.
      at = next;
    }
    if (!title.empty()) return title;
  }
  return {};
}

// The folder keeps its slash: "books/a.pdb" gives "books/a.txt", and a bare "a.pdb" gives "a.txt".
std::string decoded_path_beside(std::string_view book_path) {
  const auto slash = book_path.rfind('/');
  const std::string folder = slash == std::string_view::npos ? std::string() : std::string(book_path.substr(0, slash + 1));
  return folder + decoded_file_name(book_path);
}

}  // namespace palmdoc
