// Skips for the character-set tests on machines that lack a piece of the
// C library's iconv: a conversion module, or the C.UTF-8 locale that
// transliteration follows. The test says what is missing.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>

namespace testsupport {

// Transliteration follows the C.UTF-8 locale, which Debian's libc-bin
// installs; without it everything the target lacks becomes '?'.
inline bool c_utf8_available() {
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)); l != nullptr) {
      freelocale(l);
      return true;
    }
  }
  return false;
}

}  // namespace testsupport

#define SKIP_WITHOUT_C_UTF8() \
  if (!testsupport::c_utf8_available()) GTEST_SKIP() << "no C.UTF-8 locale here, so nothing is transliterated"

// `charset_known` comes from codec/charset_convert.h, which the test includes.
#define SKIP_WITHOUT(name)                                                \
  if (!charset_known(name)) GTEST_SKIP() << "iconv here has no " << (name) \
                                         << " conversion (gconv module missing)"
