// Reads settings_rules.txt: one case a line, fields separated by " | ",
// options and program words separated by blanks.
#include "support/settings_rule_cases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Each match of the whole separator ends a field and the rest is pushed too, so n separators give
// n + 1 fields, empty ones included. The separator must not be empty, or `at` would stop
// advancing.
std::vector<std::string> split(const std::string& line, const std::string& separator) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = line.find(separator, at);
    fields.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return fields;
    at = next + separator.size();
  }
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

std::vector<SettingsRuleCase> settings_rule_cases() {
  const std::string path = std::string(PALMDOC_SOURCE_DIR) + "/tests/support/settings_rules.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<SettingsRuleCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split(line, " | ");
    // The count is tested first, so f[1] is read only when it exists. A field that holds the
    // separator itself pushes the count past six and is reported.
    if (f.size() != 6 || (f[1] != "encode" && f[1] != "decode")) {
      ADD_FAILURE() << "a line of " << path << " that is not a case: " << line;
      continue;
    }
    SettingsRuleCase c;
    c.name = f[0];
    c.decoding = f[1] == "decode";
    for (const std::string& pair : words(f[2])) {
      const auto equals = pair.find('=');
      // EXPECT_NE records the failure but carries on, hence the second test below. The first '='
      // divides the pair, so "a=b=c" stores "b=c" under "a".
      EXPECT_NE(equals, std::string::npos) << line;
      if (equals != std::string::npos) c.options[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    c.status = f[3];
    if (f[4] != "-") c.program = words(f[4]);
    c.message = f[5];
    cases.push_back(c);
  }
  EXPECT_FALSE(cases.empty()) << path;
  return cases;
}

}  // namespace testsupport
