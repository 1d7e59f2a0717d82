// The title of a Project Gutenberg text through the C interface: what a
// caller offers as a book's name before encoding, as the program does for
// a run over many files. The line is found in the text's own bytes, then
// converted to UTF-8 from the text's character set (guessed over the whole
// text, as encoding guesses it, for "auto").
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "charset/charset_convert.h"
#include "charset/charset_text.h"
#include "convert/default_names.h"
#include "io/text_source.h"

namespace palmdoc::api {
namespace {

palmdoc_status title_in_utf8(const std::string& title, const std::string& charset, std::vector<std::uint8_t>& out) {
  if (title.empty() || charset.empty() || charset_is_utf8(charset)) {
    out.assign(title.begin(), title.end());
    return PALMDOC_OK;
  }
  CharsetConverter converter;
  if (!converter.open(charset, "UTF-8", CharsetDirection::decoding)) return PALMDOC_ERR_CHARSET;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
  if (!converter.convert(bytes, title.size(), out) || !converter.finish(out)) return PALMDOC_ERR_INVALID_TEXT;
  return PALMDOC_OK;
}

}  // namespace
}  // namespace palmdoc::api

extern "C" {

palmdoc_status palmdoc_text_title(const uint8_t* text, size_t size, const char* charset, palmdoc_buffer* title) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    if (title == nullptr || (text == nullptr && size > 0)) return PALMDOC_ERR_ARGUMENT;
    *title = palmdoc_buffer{nullptr, 0};
    if (charset != nullptr && charset[0] == '\0') return PALMDOC_ERR_CHARSET;
    const std::size_t head = size < title_search_bytes ? size : title_search_bytes;
    const std::string found = title_from_text(std::string_view(reinterpret_cast<const char*>(text), head));
    std::string name = charset != nullptr ? charset : "";
    if (!found.empty() && name == "auto") {
      FileTextSource source;
      if (ConversionResult r = source.open_memory(text, size); !r.ok()) return status_of(r.failure);
      if (ConversionResult r = guess_text_charset(source, std::string(), name); !r.ok()) return status_of(r.failure);
    }
    std::vector<std::uint8_t> utf8;
    if (palmdoc_status s = title_in_utf8(found, name, utf8); s != PALMDOC_OK) return s;
    auto* data = static_cast<std::uint8_t*>(std::malloc(utf8.size() + 1));
    if (data == nullptr) return PALMDOC_ERR_NO_MEMORY;
    if (!utf8.empty()) std::memcpy(data, utf8.data(), utf8.size());
    data[utf8.size()] = 0;
    title->data = data;
    title->size = utf8.size();
    return PALMDOC_OK;
  });
}

}  // extern "C"
