// Encrypting and opening Doc files with the built program: key texts on the
// command line and read with -p-, the messages and exit codes of a wrong or
// missing key, and that a refused decode leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

using testsupport::run_palmdoc;

const std::string text = "A few lines of text\nfor an encrypted book.\n";

TEST(EncryptionProgram, KeyTextsOpenWhatTheyEncryptedWithPlusAsBlank) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  const struct {
    std::string encrypt_with;
    std::vector<std::string> extra;
    std::vector<std::string> open_with;
    std::uint16_t type;
  } cases[] = {
      {"-pone+two+three", {}, {"-pone+two+three", "-pone two three"}, 0x0300},
      {"-habc+defg", {"-w", "-a"}, {"-habc+defg", "-habc defg", "-Habc defg"}, 0x0500},
      {"-hN", {"-k1000"}, {"-hN"}, 0x0500},
      {"-p" + std::string(32, 'x'), {"-k1"}, {"-p" + std::string(32, 'x')}, 0x0300},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.encrypt_with};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"T", dir.file("in.txt"), dir.file("out.pdb")});
    const ProgramResult made = run_palmdoc(args);
    ASSERT_EQ(made.exit_code, 0) << c.encrypt_with << made.err;
    EXPECT_EQ(made.out + made.err, "");
    const Bytes doc = read_file(dir.file("out.pdb"));
    EXPECT_EQ(load_be16(doc.data() + load_be32(doc.data() + 78)), c.type);
    for (const std::string& key : c.open_with) {
      const ProgramResult opened = run_palmdoc({"-d", key, dir.file("out.pdb")});
      EXPECT_EQ(opened.exit_code, 0) << key << opened.err;
      EXPECT_EQ(opened.out, text) << key;
      EXPECT_EQ(opened.err, "") << key;
    }
  }
}

// Runs a shell command line and returns what it wrote on standard output.
std::string shell_output(const std::string& command) {
  testsupport::ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", command};
  const ProgramResult r = testsupport::run_program(run);
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.err;
  return r.out;
}

// Standard input named as the file (/dev/stdin, /dev/fd/0, /proc/self/fd/0)
// is read on from where the password reader left it, whether it is a
// redirected file or a pipe; and a Doc file on a pipe is decoded like one
// on disk.
TEST(EncryptionProgram, StandardInputAsTheFileGoesOnAfterThePassword) {
  ScratchDir dir;
  const std::string program = std::string("'") + PALMDOC_BINARY + "'";
  const std::string in = "'" + dir.path().string() + "/";
  write_file(dir.file("c.txt"), std::string("pass+word+1\nThe text.\n"));
  ASSERT_EQ(run_palmdoc({"-ppass+word+1", "T", dir.file("c.txt"), dir.file("whole.pdb")}).exit_code, 0);
  const std::string after_password = "The text.\n";
  const std::string whole = "pass+word+1\n" + after_password;
  const std::string open_b = "; " + program + " -d -ppass+word+1 " + in + "b.pdb'";
  const struct {
    std::string command;
    std::string out;
  } cases[] = {
      // The text after the password line, never the password itself.
      {program + " -p- Book /dev/stdin " + in + "b.pdb' < " + in + "c.txt'" + open_b, after_password},
      {program + " -p- Book /dev/fd/0 " + in + "b.pdb' < " + in + "c.txt'" + open_b, after_password},
      {program + " -p- Book /proc/self/fd/0 " + in + "b.pdb' < " + in + "c.txt'" + open_b, after_password},
      {"cat " + in + "c.txt' | " + program + " -p- Book /dev/stdin " + in + "b.pdb'" + open_b, after_password},
      // Without -p- a redirected file is read whole, as before.
      {program + " -ppass+word+1 Book /dev/stdin " + in + "b.pdb' < " + in + "c.txt'" + open_b, whole},
      // A Doc file from a pipe, alone or after the password line.
      {"cat " + in + "whole.pdb' | " + program + " -d -ppass+word+1 /dev/stdin", whole},
      {"{ echo pass+word+1; cat " + in + "whole.pdb'; } | " + program + " -d -p- /dev/stdin", whole},
      {"{ echo pass+word+1; cat " + in + "whole.pdb'; } > " + in + "both'; " + program + " -d -p- /dev/stdin < " +
           in + "both'",
       whole},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_output(c.command), c.out) << c.command;
}

TEST(EncryptionProgram, RefusedDecodesPrintOneMessageAndLeaveNothing) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  ASSERT_EQ(run_palmdoc({"-pPassword", "T", dir.file("in.txt"), dir.file("p.pdb")}).exit_code, 0);
  ASSERT_EQ(run_palmdoc({"-hName", "T", dir.file("in.txt"), dir.file("h.pdb")}).exit_code, 0);
  Bytes damaged = read_file(dir.file("p.pdb"));
  damaged[damaged.size() - 12] ^= 0x40;  // a ciphertext byte just before the tag
  write_file(dir.file("damaged.pdb"), damaged);
  // Two files of the same three-record text under one password have their
  // own salts; the second record of one put in place of the other's.
  write_file(dir.file("long.txt"), testsupport::text_like(20000, 4));
  ASSERT_EQ(run_palmdoc({"-pPassword", "T", dir.file("long.txt"), dir.file("a.pdb")}).exit_code, 0);
  ASSERT_EQ(run_palmdoc({"-pPassword", "T", dir.file("long.txt"), dir.file("b.pdb")}).exit_code, 0);
  Bytes spliced = read_file(dir.file("a.pdb"));
  const Bytes donor = read_file(dir.file("b.pdb"));
  ASSERT_EQ(spliced.size(), donor.size());
  const std::uint32_t second = load_be32(spliced.data() + 78 + 16), third = load_be32(spliced.data() + 78 + 24);
  ASSERT_EQ(second, load_be32(donor.data() + 78 + 16));
  std::copy(donor.begin() + second, donor.begin() + third, spliced.begin() + second);
  write_file(dir.file("spliced.pdb"), spliced);

  const std::string wrong = "palmdoc: error: wrong password or damaged document\n";
  // The historical line, then how the key is given.
  const std::string key_hint =
      "palmdoc: open it with its key: -pPASSWORD, -p- (to type the password) or -hNAME (a Hotsync name)\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-d", "-pPassworD", dir.file("p.pdb")}, wrong},
      {{"-d", "-hname", dir.file("h.pdb")}, wrong},
      {{"-d", "-pPassword", dir.file("damaged.pdb")}, wrong},
      {{"-d", "-pPassword", dir.file("spliced.pdb")}, "palmdoc: error: the document's records do not share one salt\n"},
      {{"-d", dir.file("p.pdb")}, "palmdoc: error: Cannot open encrypted document!\n" + key_hint},
      {{"-d", dir.file("h.pdb")}, "palmdoc: error: Cannot open encrypted document!\n" + key_hint},
      {{"-d", "-hPassword", dir.file("p.pdb")},
       "palmdoc: error: this document is encrypted with a password; open it with -p\n"},
      {{"-d", "-pNamename", dir.file("h.pdb")},
       "palmdoc: error: this document is encrypted with a Hotsync name; open it with -h\n"},
  };
  for (const auto& c : cases) {
    // Once onto standard output, once into a file.
    ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 7) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
    std::vector<std::string> to_file = c.args;
    to_file.push_back(dir.file("out.txt"));
    r = run_palmdoc(to_file);
    EXPECT_EQ(r.exit_code, 7) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt"))) << c.err;
  }
  // An unencrypted file decodes whatever key text is given.
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("plain.pdb")}).exit_code, 0);
  EXPECT_EQ(run_palmdoc({"-d", "-pAnything", dir.file("plain.pdb")}).out, text);
  EXPECT_EQ(run_palmdoc({"-d", "-hX", dir.file("plain.pdb")}).out, text);
}

TEST(EncryptionProgram, PasswordFromStandardInputFollowsTheRulesOfDashP) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  ProgramResult r = run_palmdoc({"-p-", "T", dir.file("in.txt"), dir.file("a.pdb")}, "from+stdin\nnot this line\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");  // no prompt when standard input is not a terminal
  EXPECT_EQ(run_palmdoc({"-d", "-pfrom stdin", dir.file("a.pdb")}).out, text);
  r = run_palmdoc({"-d", "-p-", dir.file("a.pdb")}, "from+stdin\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, text);
  r = run_palmdoc({"-d", "-p-", dir.file("a.pdb")}, "from+stdix");  // no line end at all
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "palmdoc: error: wrong password or damaged document\n");

  // The rest of standard input stays for the text, read through /dev/stdin.
  r = run_palmdoc({"-p-", "T", "/dev/stdin", dir.file("b.pdb")}, "password\nthe text itself\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(run_palmdoc({"-d", "-ppassword", dir.file("b.pdb")}).out, "the text itself\n");

  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } refused[] = {
      {{"-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, "short\n",
       "You must provide a password with at least 8 characters.\n"},
      {{"-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, "",
       "You must provide a password with at least 8 characters.\n"},
      {{"-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, std::string(33, 'l') + "\n",
       "Password can have at most 32 characters.\n"},
      {{"-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, std::string(5000, 'l') + "\n",
       "Password can have at most 32 characters.\n"},
      {{"-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, std::string("zero\0byte", 9) + "\n",
       "A password cannot contain a zero byte.\n"},
      {{"-p-", "-pPassword", "T", dir.file("in.txt"), dir.file("c.pdb")}, "password\n",
       "You cannot use the -p option twice or together with the -h option.\n"},
      {{"-p-", "-hName", "T", dir.file("in.txt"), dir.file("c.pdb")}, "password\n",
       "You cannot use the -h option twice or together with the -p option.\n"},
      {{"-hName", "-p-", "T", dir.file("in.txt"), dir.file("c.pdb")}, "password\n",
       "You cannot use the -p option twice or together with the -h option.\n"},
  };
  for (const auto& c : refused) {
    r = run_palmdoc(c.args, c.input);
    EXPECT_EQ(r.exit_code, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(testsupport::file_exists(dir.file("c.pdb")));
  }
  // A command line that only shows the usage or the version reads nothing.
  r = run_palmdoc({"-p-", "-version"}, "password\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "3.1\n");
  // -h- is the one-character Hotsync name "-", not a request to read one.
  ASSERT_EQ(run_palmdoc({"-h-", "T", dir.file("in.txt"), dir.file("d.pdb")}, "name\n").exit_code, 0);
  EXPECT_EQ(run_palmdoc({"-d", "-h-", dir.file("d.pdb")}).out, text);
}

// The program run with a pseudo-terminal as its standard input and
// controlling terminal, as a user at a terminal runs it.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& args, const std::string& err_path) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    testsupport::ArgumentVector argv("palmdoc", args);
    // Read before the program starts: once it runs, it may turn echo off at
    // any moment.
    echo_at_start_ = echo_on();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (slave < 0 || err < 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(err, 2);
      close(master_);
      execv(PALMDOC_BINARY, argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return master_ >= 0 && pid_ > 0; }
  bool echo_was_on_at_start() const { return echo_at_start_; }

  bool echo_on() const {
    termios t{};
    return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
  // Waits (for at most ten seconds) until the program has turned echo off.
  bool wait_for_echo_off() const {
    for (int i = 0; i < 1000; ++i) {
      if (!echo_on()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void type(const std::string& keys) const { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  void signal(int sig) const { kill(pid_, sig); }

  // Everything the terminal shows until the program ends, and its status.
  std::string screen_until_exit(int& status) {
    std::string screen;
    char buf[256];
    for (;;) {
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got > 0) {
        screen.append(buf, static_cast<std::size_t>(got));
      } else if (!(got < 0 && errno == EINTR)) {
        break;  // EIO once the program has closed the terminal
      }
    }
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return screen;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool echo_at_start_ = false;
};

TEST(EncryptionProgram, PasswordFromATerminalIsNotEchoed) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  // Encoding asks twice; both lines are typed while echo is off.
  {
    TerminalRun run({"-p-", "T", dir.file("in.txt"), dir.file("t.pdb")}, dir.file("err.txt"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.echo_was_on_at_start());
    ASSERT_TRUE(run.wait_for_echo_off());
    run.type("typed+secret\ntyped+secret\r\n");
    int status = 0;
    const std::string screen = run.screen_until_exit(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(screen.find("typed"), std::string::npos) << screen;
    EXPECT_TRUE(run.echo_on());
    EXPECT_EQ(read_file(dir.file("err.txt")), testsupport::to_bytes("Password: \nRetype password: \n"));
  }
  EXPECT_EQ(run_palmdoc({"-d", "-ptyped secret", dir.file("t.pdb")}).out, text);

  // Decoding asks once.
  {
    TerminalRun run({"-d", "-p-", dir.file("t.pdb"), dir.file("back.txt")}, dir.file("err.txt"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_echo_off());
    run.type("typed+secret\n");
    int status = 0;
    run.screen_until_exit(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir.file("err.txt")), testsupport::to_bytes("Password: \n"));
    EXPECT_EQ(read_file(dir.file("back.txt")), testsupport::to_bytes(text));
  }

  // A second line that differs from the first refuses the run: no file is
  // written, and an existing one keeps its bytes.
  const Bytes older = read_file(dir.file("t.pdb"));
  for (const std::string& output : {dir.file("t.pdb"), dir.file("new.pdb")}) {
    TerminalRun run({"-p-", "T", dir.file("in.txt"), output}, dir.file("err.txt"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_echo_off());
    run.type("typed+secret\ntyped+secreT\n");
    int status = 0;
    const std::string screen = run.screen_until_exit(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(screen, "Passwords do not match.\r\n");  // standard output is the terminal
    EXPECT_EQ(read_file(dir.file("err.txt")), testsupport::to_bytes("Password: \nRetype password: \n"));
    EXPECT_TRUE(run.echo_on());
  }
  EXPECT_EQ(read_file(dir.file("t.pdb")), older);
  EXPECT_FALSE(testsupport::file_exists(dir.file("new.pdb")));

  // Interrupted at the prompt: the terminal gets its echo back, the process
  // ends by the signal, and no file is written.
  TerminalRun run({"-d", "-p-", dir.file("t.pdb"), dir.file("out.txt")}, dir.file("err.txt"));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_echo_off());
  run.signal(SIGINT);
  int status = 0;
  run.screen_until_exit(status);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(run.echo_on());
  EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
}

}  // namespace
