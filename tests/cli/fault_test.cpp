// Faults on the way in and out: full disks, missing permissions, inputs that
// shrink under the program, signals mid-run, and the record-count limit. In
// every failed run an existing output file must survive unchanged and no
// temporary file may be left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypt/encryption_state.h"
#include "crypt/key_text.h"
#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

using testsupport::palmdoc_run;

// Writes a Doc file at `path` as an earlier run would have left it (the
// kind of file a conversion replaces without --force) and returns its bytes.
Bytes write_older_doc_file(const std::string& path) {
  ScratchDir source;
  write_file(source.file("old.txt"), std::string("the old file\n"));
  EXPECT_EQ(testsupport::run_program(palmdoc_run({"Old", source.file("old.txt"), path})).exit_code, 0);
  return read_file(path);
}

std::set<std::string> names_in(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

// A palmdoc process whose standard error is a pipe that is already full: it
// blocks at its first progress message, in the middle of a conversion, with
// its temporary output file open, until the pipe is drained.
class StalledRun {
 public:
  StalledRun(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, '#');
    while (write(fds[1], filler.data(), filler.size()) > 0) {
    }
    while (write(fds[1], filler.data(), 1) > 0) {
    }
    fcntl(fds[1], F_SETFL, flags);  // the child must block, not fail
    read_fd_ = fds[0];

    testsupport::ArgumentVector argv("palmdoc", args);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      const struct rlimit no_core{0, 0};  // SIGQUIT would leave a core file
      setrlimit(RLIMIT_CORE, &no_core);
      execv(PALMDOC_BINARY, argv.data());
      _exit(127);
    }
    close(fds[1]);
  }

  ~StalledRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(read_fd_);
  }

  // True once the process sleeps (in its blocked write).
  bool wait_until_blocked() const {
    for (int i = 0; i < 2000; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      if (state == "S") return true;
      if (state == "Z" || state.empty()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void signal(int sig) const { kill(pid_, sig); }

  // Drains standard error until the process closes it, then reaps it.
  int finish(std::string* err = nullptr) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(read_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (err != nullptr) *err = text.substr(text.find_first_not_of('#') == std::string::npos ? text.size()
                                                                                        : text.find_first_not_of('#'));
    return status;
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

TEST(Interruption, SignalRemovesTheTemporaryFileAndEndsByThatSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGRTMIN + 1}) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), testsupport::text_like(1 << 20, 5));
    const Bytes old = write_older_doc_file(dir.file("out.pdb"));
    StalledRun run({"-v", "T", dir.file("in.txt"), dir.file("out.pdb")});
    ASSERT_TRUE(run.wait_until_blocked()) << strsignal(sig);
    // Mid-run: the temporary file sits beside the target.
    EXPECT_EQ(names_in(dir).size(), 3u) << strsignal(sig);
    run.signal(sig);
    const int status = run.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.txt", "out.pdb"})) << strsignal(sig);
    EXPECT_EQ(read_file(dir.file("out.pdb")), old);
  }
}

// A palmdoc run whose standard output or error may be a pipe that nobody
// reads any more, under a limit on the size of the files it writes, with
// SIGPIPE at its default action (as a shell starts it).
struct HostileRun {
  std::vector<std::string> args;
  bool stdout_unread;
  bool stderr_unread;
  rlim_t file_size_limit;
  rlim_t address_space_limit = RLIM_INFINITY;
};

struct HostileOutcome {
  int status = 0;
  std::string err;  // empty when standard error was the unread pipe
};

HostileOutcome run_hostile(const HostileRun& run) {
  int unread[2], err_pipe[2];
  if (pipe(unread) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  close(unread[0]);  // nobody will ever read this pipe
  testsupport::ArgumentVector argv("palmdoc", run.args);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(run.stdout_unread ? unread[1] : null_fd, 1);
    dup2(run.stderr_unread ? unread[1] : err_pipe[1], 2);
    close(unread[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_DFL);
    const struct rlimit limit{run.file_size_limit, run.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    const struct rlimit space{run.address_space_limit, run.address_space_limit};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
    execv(PALMDOC_BINARY, argv.data());
    _exit(127);
  }
  close(unread[1]);
  close(err_pipe[1]);
  HostileOutcome outcome;
  char buf[4096];
  ssize_t n;
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) outcome.err.append(buf, static_cast<std::size_t>(n));
  close(err_pipe[0]);
  waitpid(pid, &outcome.status, 0);
  return outcome;
}

// SIGPIPE and SIGXFSZ come from a write that cannot be done. They must not
// end the process with the temporary file left behind: the write fails, and
// the run ends as any failed write does. A filter whose standard output
// lost its reader then ends quietly by SIGPIPE, as shells expect of filters.
TEST(Interruption, WriteToAGonePipeOrBeyondTheSizeLimitFailsCleanly) {
  ScratchDir in;
  const Bytes text = testsupport::text_like(1 << 20, 9);
  const std::string in_txt = in.file("in.txt"), in_pdb = in.file("in.pdb");
  write_file(in_txt, text);
  ASSERT_EQ(testsupport::run_program(palmdoc_run({"T", in_txt, in_pdb})).exit_code, 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "OUT/" stands for the output directory
    bool stdout_unread, stderr_unread;
    rlim_t file_size_limit;
    int exit_code;  // -1: ended by SIGPIPE, saying nothing
  };
  const std::vector<Case> cases = {
      // Progress that nobody reads is dropped; the conversion itself is whole.
      {"progress into a gone pipe", {"-v", "T", in_txt, "OUT/out.pdb"}, false, true, RLIM_INFINITY, 0},
      {"Doc file into a gone pipe", {"T", in_txt, "/dev/stdout"}, true, false, RLIM_INFINITY, -1},
      {"text into a gone pipe", {"-d", in_pdb}, true, false, RLIM_INFINITY, -1},
      {"info into a gone pipe", {"--info", in_pdb}, true, false, RLIM_INFINITY, -1},
      {"Doc file over the size limit", {"T", in_txt, "OUT/out.pdb"}, false, false, 65536, 5},
      {"text over the size limit", {"-d", in_pdb, "OUT/out.txt"}, false, false, 65536, 5},
  };
  for (const Case& c : cases) {
    ScratchDir out;
    const Bytes old_doc = write_older_doc_file(out.file("out.pdb"));
    write_file(out.file("out.txt"), std::string("the old file"));
    HostileRun run{c.args, c.stdout_unread, c.stderr_unread, c.file_size_limit};
    for (std::string& a : run.args) {
      if (a.rfind("OUT/", 0) == 0) a = out.file(a.substr(4));
    }
    const HostileOutcome outcome = run_hostile(run);
    if (c.exit_code < 0) {
      EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGPIPE) << c.what;
    } else if (!WIFEXITED(outcome.status)) {
      ADD_FAILURE() << c.what << ": ended by signal " << WTERMSIG(outcome.status);
    } else {
      EXPECT_EQ(WEXITSTATUS(outcome.status), c.exit_code) << c.what;
    }
    if (!c.stderr_unread) {
      EXPECT_EQ(outcome.err, c.exit_code <= 0 ? "" : "palmdoc: writing failed\n") << c.what;
    }
    EXPECT_EQ(names_in(out), (std::set<std::string>{"out.pdb", "out.txt"})) << c.what;
    EXPECT_EQ(read_file(out.file("out.txt")), testsupport::to_bytes("the old file")) << c.what;
    if (c.exit_code == 0) {
      const ProgramResult back = testsupport::run_program(palmdoc_run({"-d", out.file("out.pdb")}));
      EXPECT_TRUE(back.out == std::string(text.begin(), text.end())) << c.what;
    } else {
      EXPECT_EQ(read_file(out.file("out.pdb")), old_doc) << c.what;
    }
  }
}

TEST(FaultInjection, TextThatShrinksWhileReadFailsAndLeavesNoOutput) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), testsupport::text_like(4 << 20, 6));
  const Bytes old = write_older_doc_file(dir.file("out.pdb"));
  StalledRun run({"-v", "T", dir.file("in.txt"), dir.file("out.pdb")});
  ASSERT_TRUE(run.wait_until_blocked());
  ASSERT_EQ(truncate(dir.file("in.txt").c_str(), 1 << 20), 0);
  std::string err;
  const int status = run.finish(&err);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_NE(err.find("palmdoc: reading failed\n"), std::string::npos) << err;
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.txt", "out.pdb"}));
  EXPECT_EQ(read_file(dir.file("out.pdb")), old);
}

TEST(FaultInjection, FileThatYieldsLessThanItsSizeIsAReadingFailure) {
  // Kernel attribute files claim a size of a whole page but hold a line.
  const std::string attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st{};
  if (stat(attribute.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096) {
    GTEST_SKIP() << attribute << " is not here as a 4096-byte regular file";
  }
  ScratchDir dir;
  const ProgramResult r = testsupport::run_program(palmdoc_run({"T", attribute, dir.file("out.pdb")}));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "palmdoc: reading failed\n");
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(FaultInjection, FullDiskIsAWritingFailure) {
  if (!testsupport::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir dir;
  write_file(dir.file("in.txt"), testsupport::text_like(100000, 8));
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"-z"}, {"-c"}}) {
    std::vector<std::string> args = extra;
    for (const std::string& a : {std::string("T"), dir.file("in.txt"), std::string("/dev/full")}) args.push_back(a);
    const ProgramResult r = testsupport::run_program(palmdoc_run(args));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "palmdoc: writing failed\n");
  }
  ASSERT_EQ(testsupport::run_program(palmdoc_run({"T", dir.file("in.txt"), dir.file("d.pdb")})).exit_code, 0);
  const ProgramResult r = testsupport::run_program(palmdoc_run({"-d", dir.file("d.pdb"), "/dev/full"}));
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "palmdoc: writing failed\n");
}

// Runs palmdoc as an ordinary user: as itself when the tests are not root,
// as nobody when they are, from a copy of the program that nobody can reach.
class UnprivilegedRunner {
 public:
  UnprivilegedRunner() : copy_(PALMDOC_BINARY) {}
  const std::string& program() const { return copy_.path(); }

  ProgramResult run(std::vector<std::string> args) const {
    ProgramRun run = palmdoc_run(std::move(args));
    run.program = copy_.path();
    if (geteuid() == 0) run.run_as_uid = testsupport::nobody_uid;
    return testsupport::run_program(run);
  }

 private:
  testsupport::ReachableCopy copy_;
};

TEST(FaultInjection, PermissionsAreRespected) {
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string locked_dir = dir.file("locked");
  ASSERT_EQ(mkdir(locked_dir.c_str(), 0555), 0);
  write_file(dir.file("in.txt"), std::string("some text\n"));
  ASSERT_EQ(chmod(dir.file("in.txt").c_str(), 0644), 0);
  write_file(dir.file("secret.txt"), std::string("hidden\n"));
  ASSERT_EQ(chmod(dir.file("secret.txt").c_str(), 0), 0);
  // An older Doc file, so that only the missing write permission stands in
  // the way of replacing it.
  const Bytes readonly = write_older_doc_file(dir.file("readonly.pdb"));
  ASSERT_EQ(chmod(dir.file("readonly.pdb").c_str(), 0444), 0);

  const UnprivilegedRunner unprivileged;
  const ProgramResult probe = unprivileged.run({"-version"});
  if (probe.exit_code == 125) GTEST_SKIP() << "cannot drop root rights here to test permissions";
  if (probe.exit_code == 127) {
    GTEST_SKIP() << "the unprivileged user cannot start " << unprivileged.program()
                 << " (is the temporary directory closed to other users, or mounted noexec?)";
  }
  ASSERT_EQ(probe.exit_code, 0);

  ProgramResult r = unprivileged.run({"T", dir.file("in.txt"), locked_dir + "/out.pdb"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "palmdoc: can not open " + locked_dir + "/out.pdb for output\npalmdoc: " + locked_dir +
                       "/out.pdb: Permission denied\n");

  r = unprivileged.run({"T", dir.file("secret.txt"), dir.file("out.pdb")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "palmdoc: can not open " + dir.file("secret.txt") + " for input\npalmdoc: " +
                       dir.file("secret.txt") + ": Permission denied\n");

  r = unprivileged.run({"T", dir.file("in.txt"), dir.file("readonly.pdb")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "palmdoc: can not open " + dir.file("readonly.pdb") + " for output\npalmdoc: " +
                       dir.file("readonly.pdb") + ": Permission denied\n");
  EXPECT_EQ(read_file(dir.file("readonly.pdb")), readonly);

  EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.txt", "locked", "readonly.pdb", "secret.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(locked_dir));

  // Root may write to any file: for root a read-only output is replaced, as
  // a plain open for writing would replace it, and keeps its bits.
  if (geteuid() == 0) {
    r = testsupport::run_program(palmdoc_run({"T", dir.file("in.txt"), dir.file("readonly.pdb")}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(dir.file("readonly.pdb")), readonly);
    struct stat st{};
    ASSERT_EQ(stat(dir.file("readonly.pdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
}

// Runs a shell command line, with "palmdoc" standing for the built program,
// for the environment and limits a test cannot set up as simply otherwise.
ProgramResult shell_run(const std::string& command, std::string input = {}) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "palmdoc() { \"$0\" \"$@\"; }; " + command, PALMDOC_BINARY};
  run.input = std::move(input);
  return testsupport::run_program(run);
}

// A text read from a pipe waits in an unnamed temporary file in the
// directory TMPDIR names (/tmp when it is unset or empty), and so do the
// records bound for an output that cannot be repositioned. A spool that
// cannot be made or filled is a writing failure, not a reading one.
TEST(FaultInjection, SpoolFilesGoWhereTmpdirSaysAndAFullSpoolIsAWritingFailure) {
  ScratchDir dir;
  const std::string spool = dir.file("spool");
  ASSERT_EQ(mkdir(spool.c_str(), 0700), 0);
  const Bytes text = testsupport::text_like(200 << 10, 11);
  const std::string in_txt = dir.file("in.txt"), out = dir.file("out.pdb"), missing = dir.file("missing");
  write_file(in_txt, text);
  const std::string piped = "T /dev/stdin " + out;
  const struct {
    const char* what;
    std::string command;
    int exit_code;
  } cases[] = {
      {"text spooled in TMPDIR", "TMPDIR=" + spool + " palmdoc " + piped, 0},
      {"text spooled in /tmp", "unset TMPDIR; palmdoc " + piped, 0},
      {"text spooled in /tmp, TMPDIR empty", "TMPDIR= palmdoc " + piped, 0},
      {"text, TMPDIR missing", "TMPDIR=" + missing + " palmdoc " + piped, 5},
      // The file size limit stands in for a full disk: the spool's writes
      // fail (SIGXFSZ ignored, as a full disk sends no signal).
      {"text, spool full", "trap '' XFSZ; ulimit -f 16; TMPDIR=" + spool + " palmdoc " + piped, 5},
      {"records for a pipe spooled in TMPDIR", "TMPDIR=" + spool + " palmdoc T " + in_txt + " /dev/stdout", 0},
      {"records for a pipe, TMPDIR missing", "TMPDIR=" + missing + " palmdoc T " + in_txt + " /dev/stdout", 5},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out);
    // Only a run that reads standard input gets any: the run helper writes
    // it with blocking writes, which would stall against a run that leaves
    // it unread while it fills standard output.
    const bool reads_input = c.command.find("/dev/stdin") != std::string::npos;
    const ProgramResult r = shell_run(c.command, reads_input ? std::string(text.begin(), text.end()) : "");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(spool)) << c.what;  // nothing left, nothing named
    if (c.exit_code != 0) {
      EXPECT_EQ(r.err, "palmdoc: writing failed\n") << c.what;
      EXPECT_FALSE(testsupport::file_exists(out)) << c.what;
      continue;
    }
    if (!testsupport::file_exists(out)) write_file(out, testsupport::to_bytes(r.out));
    const ProgramResult back = testsupport::run_program(palmdoc_run({"-d", out}));
    EXPECT_TRUE(back.out == std::string(text.begin(), text.end())) << c.what;
  }
}

TEST(FaultInjection, ExistingOutputSurvivesEveryFailedRun) {
  ScratchDir dir;
  write_file(dir.file("keep"), std::string("precious"));
  write_file(dir.file("in.txt"), std::string("text"));
  write_file(dir.file("junk.pdb"), Bytes(200, 0x5A));
  Bytes bad_list(102, 0);
  std::memcpy(bad_list.data() + 60, "TEXtREAd", 8);
  bad_list[77] = 3;     // three records
  bad_list[81] = 200;   // record 0 past the end
  write_file(dir.file("badlist.pdb"), bad_list);
  const std::vector<std::vector<std::string>> failing = {
      {"T", dir.file("missing.txt"), dir.file("keep")},
      {"-d", dir.file("missing.pdb"), dir.file("keep")},
      {"-d", dir.file("junk.pdb"), dir.file("keep")},
      {"-d", dir.file("badlist.pdb"), dir.file("keep")},
      {"-d", dir.file("in.txt"), dir.file("keep")},
  };
  for (const auto& args : failing) {
    const ProgramResult r = testsupport::run_program(palmdoc_run(args));
    EXPECT_NE(r.exit_code, 0) << args[1];
    EXPECT_EQ(read_file(dir.file("keep")), testsupport::to_bytes("precious")) << args[1];
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"badlist.pdb", "in.txt", "junk.pdb", "keep"}));
}

std::uint64_t free_bytes(const std::filesystem::path& where) {
  struct statvfs vfs{};
  if (statvfs(where.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

TEST(SizeLimits, TextOfExactlyTheRecordLimitConvertsAndDecodesBack) {
  ScratchDir dir;
  constexpr std::uint64_t limit_size = 65534ull * 4096;
  if (free_bytes(dir.path()) < 3 * limit_size) {
    GTEST_SKIP() << "needs about " << (3 * limit_size >> 20) << " MiB of free disk for a text of " << limit_size
                 << " bytes";
  }
  const std::string big = dir.file("big.txt");
  {
    std::ofstream make(big, std::ios::binary);
    make.put('<');
  }
  // Sparse: zero bytes cost no disk, and stored without cleanup they stay.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(limit_size - 1)), 0);
  {
    std::ofstream tail(big, std::ios::binary | std::ios::app);
    tail.put('>');
  }
  ProgramResult r = testsupport::run_program(palmdoc_run({"-c", "-b", "T", big, dir.file("big.pdb")}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = testsupport::run_program(palmdoc_run({"-d", dir.file("big.pdb"), dir.file("back.txt")}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::filesystem::remove(dir.file("big.pdb"));
  EXPECT_EQ(std::filesystem::file_size(dir.file("back.txt")), limit_size);
  std::ifstream a(big, std::ios::binary), b(dir.file("back.txt"), std::ios::binary);
  std::vector<char> ca(1 << 20), cb(1 << 20);
  bool same = true;
  while (same && a && b) {
    a.read(ca.data(), static_cast<std::streamsize>(ca.size()));
    b.read(cb.data(), static_cast<std::streamsize>(cb.size()));
    same = a.gcount() == b.gcount() && std::memcmp(ca.data(), cb.data(), static_cast<std::size_t>(a.gcount())) == 0;
  }
  EXPECT_TRUE(same);

  // One byte more needs a 65535th text record: refused before any output.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(limit_size + 1)), 0);
  r = testsupport::run_program(palmdoc_run({"-c", "-b", "T", big, dir.file("over.pdb")}));
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_FALSE(testsupport::file_exists(dir.file("over.pdb")));
}

// Text from an endless pipe is copied aside only until it exceeds what
// 65534 records hold, then refused as too large. A limit on the file size
// keeps a program that copies on from filling the disk: it would end by
// SIGXFSZ or a reading failure instead.
TEST(SizeLimits, EndlessPipedTextIsRefusedOnceItExceedsTheRecordLimit) {
  ScratchDir dir;
  constexpr std::uint64_t limit_size = 65534ull * 4096;
  constexpr rlim_t guard = limit_size + (64 << 20);
  if (free_bytes(dir.path()) < 2 * guard || free_bytes("/tmp") < 2 * guard) {
    GTEST_SKIP() << "needs about " << (2 * guard >> 20) << " MiB of free disk";
  }
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  const std::string command =
      "yes 'All work' | '" + std::string(PALMDOC_BINARY) + "' T /dev/stdin '" + dir.file("out.pdb") + "'";
  testsupport::ArgumentVector argv("sh", {"-c", command});
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_DFL);
    const struct rlimit limit{guard, guard};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    execv("/bin/sh", argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 8) << err;
  EXPECT_EQ(err, "palmdoc: /dev/stdin is too large for a Doc file\n");
  EXPECT_TRUE(names_in(dir).empty());
}

// Memory does not grow with the size of a record: a file whose one record
// is 50 MB, of any type, decodes within 16 MiB of address space (a key
// text given for an unencrypted file is not used).
TEST(SizeLimits, RecordsOfAnySizeDecodeWithin16MiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a limit on the address space";
#endif
  ScratchDir dir;
  constexpr std::size_t record_size = 50'000'000;
  if (free_bytes(dir.path()) < 3 * record_size) GTEST_SKIP() << "needs about 150 MB of free disk";
  // Doc tokens: twenty literals and a back-reference to them, ten bytes long.
  Bytes doc_record;
  const std::string unit = "The quick brown fox ";
  while (doc_record.size() + unit.size() + 2 <= record_size) {
    doc_record.insert(doc_record.end(), unit.begin(), unit.end());
    doc_record.push_back(0x80);
    doc_record.push_back((20 << 3) | 7);
  }
  Bytes zlib = {0x00, 0x03, 0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27};  // "abc"
  zlib.resize(record_size, 0x5A);  // then bytes after the stream
  // The same record encrypted: authentic, however long.
  KeyText key{};
  key_text_assign(key, "memory test", 11);
  EncryptionState state{};
  ASSERT_TRUE(crypt_begin(state, key, 10, 0, false, read_entropy));
  Bytes sealed(crypt_record_size(state, zlib.size()));
  sealed.resize(crypt_record(state, zlib.data(), zlib.size(), sealed.data()));
  crypt_end(state);
  const struct {
    const char* what;
    std::uint16_t type;
    Bytes record;
  } cases[] = {
      {"stored", 1, testsupport::text_like(record_size, 31)},
      {"Doc", 2, std::move(doc_record)},
      {"zlib", 0x0100, std::move(zlib)},
      {"encrypted", 0x0300, std::move(sealed)},
  };
  for (const auto& c : cases) {
    testsupport::DocBuilder b;
    b.compression = c.type;
    b.type = c.type == 1 || c.type == 2 ? "TEXt" : "zDoc";
    b.text_records = {c.record};
    write_file(dir.file("big.pdb"), b.build());
    HostileRun run{{"-d", "-pmemory+test", dir.file("big.pdb"), "/dev/null"}, false, false, RLIM_INFINITY, 16u << 20};
    const HostileOutcome outcome = run_hostile(run);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << c.what << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.what;
  }
}

}  // namespace
