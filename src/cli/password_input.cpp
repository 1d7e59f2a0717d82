// The password line. On a terminal, echo is switched off with termios for
// the read and restored afterwards; a signal that ends the process in
// between (Ctrl-C, a hang-up, kill) first restores the terminal from a
// handler and then ends the process by the same signal, so the user's shell
// is never left without echo. When the password is asked for twice, echo
// stays off across both lines. The bytes go into one fixed buffer of the
// caller's, which wipes it; the second line's buffer is wiped here.
#include "cli/password_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <termios.h>
#include <unistd.h>

#include "common/secure_wipe.h"

namespace palmdoc::cli {

namespace {

termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;
constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_reraise(int signal_number) {
  if (terminal_changed != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Reads up to the end of the line or of the input and keeps at most
// password_line_limit bytes of it in `line`. Returns false when not a single
// byte came.
bool read_line(char (&line)[password_line_limit], std::size_t& length) {
  length = 0;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    if (length < password_line_limit) line[length++] = c;
  }
  return any;
}

}  // namespace

PasswordLine read_password_line(char (&line)[password_line_limit], std::size_t& length, bool confirm) {
  length = 0;
  bool any = false;
  char again[password_line_limit];
  std::size_t again_length = 0;
  bool retyped = false;

  termios quiet{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
  if (terminal) {
    struct sigaction previous[std::size(restoring_signals)];
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
      struct sigaction action{};
      sigaction(restoring_signals[i], nullptr, &previous[i]);
      if (previous[i].sa_handler == SIG_IGN) continue;
      action.sa_handler = restore_terminal_and_reraise;
      sigemptyset(&action.sa_mask);
      sigaction(restoring_signals[i], &action, nullptr);
    }
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    quiet = saved_terminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    terminal_changed = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    any = read_line(line, length);
    std::fputc('\n', stderr);
    // Echo stays off between the two lines, and nothing typed ahead is
    // dropped: the terminal is only set back after the second one.
    if (confirm && any) {
      std::fputs("Retype password: ", stderr);
      std::fflush(stderr);
      read_line(again, again_length);
      std::fputc('\n', stderr);
      retyped = true;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    terminal_changed = 0;
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
      if (previous[i].sa_handler != SIG_IGN) sigaction(restoring_signals[i], &previous[i], nullptr);
    }
  } else {
    any = read_line(line, length);
  }

  if (length > 0 && line[length - 1] == '\r') --length;
  if (again_length > 0 && again[again_length - 1] == '\r') --again_length;
  const bool mismatch = retyped && (again_length != length || !std::equal(line, line + length, again));
  secure_wipe(again);
  if (mismatch) {
    length = 0;
    return PasswordLine::mismatch;
  }
  return any ? PasswordLine::read : PasswordLine::nothing;
}

}  // namespace palmdoc::cli
