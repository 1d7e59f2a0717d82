// The title of a Project Gutenberg text; see text_title.h.
#include "convert/text_title.h"

namespace palmdoc {

namespace {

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
  next = end + 1;
  std::string_view line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string title_from_text(std::string_view head) {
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
      at = next;
    }
    if (!title.empty()) return title;
  }
  return {};
}

}  // namespace palmdoc
