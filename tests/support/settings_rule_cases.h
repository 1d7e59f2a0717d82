// The table of settings that the library refuses (settings_rules.txt),
// read for the tests of each entry point: the library's check, the C
// interface and the program; the Python tests read the same file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct SettingsRuleCase {
  std::string name;
  bool decoding = false;
  std::map<std::string, std::string> options;  // name=value in palmdoc_options' names
  std::string status;                          // ARGUMENT, CHARSET or KEY_TEXT
  std::vector<std::string> program;            // the program's options; empty: not expressible
  std::string message;                         // the program's message after "palmdoc: "
};

// Every case of the table; a line that cannot be read fails the test that
// asked (and the table has at least one case).
std::vector<SettingsRuleCase> settings_rule_cases();

}  // namespace testsupport
