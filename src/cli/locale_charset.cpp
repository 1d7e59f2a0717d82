// The locale's codeset; see locale_charset.h. The program keeps the C
// locale, so that messages, cleanup and transliteration are the same for
// every user: the user's locale is taken on only for as long as it takes to
// read its codeset. (A locale loaded on the side with newlocale would leave
// the program's alone, but in a statically linked program newlocale and
// nl_langinfo_l give the codeset of the program's own locale instead.)
#include "cli/locale_charset.h"

#include <langinfo.h>
#include <locale.h>

#include "charset/charset_convert.h"

namespace palmdoc::cli {

std::string command_line_charset() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* name = nl_langinfo(CODESET);
    codeset = name != nullptr ? name : "";
  }
  setlocale(LC_CTYPE, saved.c_str());
  // ANSI_X3.4-1968 is ASCII, the codeset of C and POSIX.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || charset_is_utf8(codeset)) return {};
  if (!charset_known(codeset) || !charset_keeps_ascii(codeset)) return {};
  return codeset;
}

}  // namespace palmdoc::cli
