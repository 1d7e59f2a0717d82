// Running a program as a child process with given arguments and standard
// input, collecting its standard output, standard error and exit status.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

struct ProgramResult {
  int exit_code = -1;   // -1 when the process ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  long peak_memory_kib = 0;  // the most memory it held at once (its peak resident set)
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::string program;                 // path of the executable
  std::vector<std::string> args;       // arguments after argv[0]
  std::optional<std::string> argv0;    // argv[0]; the program path when absent
  std::string input;                   // standard input (closed after it)
  std::string working_directory;       // empty: the current one
  std::optional<std::string> stdout_path;  // redirect standard output to this file
  int run_as_uid = -1;                 // when >= 0 (and we are root): drop to this user and group
  std::vector<std::string> environment;  // NAME=VALUE words that replace or join the inherited ones
  // Descriptors of the caller, opened close-on-exec, that the program gets
  // open under the same numbers (a pipe named as /dev/fd/N).
  std::vector<int> kept_descriptors;
};

ProgramResult run_program(const ProgramRun& run);

// A run of the palmdoc program built beside the tests, started as "palmdoc"
// (so that its messages name it so) with these arguments and standard input.
// Tests that need more (a working directory, another user) change the run.
ProgramRun palmdoc_run(std::vector<std::string> args, std::string input = {});
ProgramResult run_palmdoc(std::vector<std::string> args, std::string input = {});

// The argument vector of a program to exec: the first word, then the
// arguments, then the closing null pointer. Built before fork, so that the
// child only has to call execv.
class ArgumentVector {
 public:
  ArgumentVector(std::string first, const std::vector<std::string>& args);
  char* const* data() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// In a child process: give up root for the given user (its group taken as
// the same number), or end the child with status 125.
void drop_privileges(uid_t uid);

// The unprivileged user that permission tests run as when the tests run as root.
inline constexpr int nobody_uid = 65534;

// A copy of a program in a fresh scratch folder that every user may enter,
// for runs as another user: the original may sit in a folder that only its
// owner may enter (a checkout in a 0700 home or mktemp folder), where the
// other user's exec fails (exit status 127). Removed with its folder.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program);
  const std::string& path() const { return path_; }

 private:
  ScratchDir dir_;
  std::string path_;
};

}  // namespace testsupport
