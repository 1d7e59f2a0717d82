// A signal in the middle of a run over many files. However many outputs
// are open at once (one per thread, up to --jobs), the signal removes every
// temporary file, and the process still ends by that signal.
//
// The signal must come while every output is open, and no test may guess
// at timing to get there. So the program runs under a seccomp filter that
// hands each rename(2) (the step that puts a finished output in place) to
// this test, which never answers: each thread then waits, its temporary
// file written whole beside its target, and the test counts the waiting
// threads before it sends the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

using testsupport::ScratchDir;

// A palmdoc process whose renames wait for an answer that never comes.
class HeldRenames {
 public:
  HeldRenames() = default;
  HeldRenames(const HeldRenames&) = delete;
  HeldRenames& operator=(const HeldRenames&) = delete;
  ~HeldRenames() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
  }

  // Starts the program in `dir`. Empty when it runs; otherwise why the
  // system would not hold its renames (no seccomp user notification).
  std::string start(const std::string& dir, const std::vector<std::string>& args) {
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return "socketpair failed";
    testsupport::ArgumentVector argv("palmdoc", args);
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      close(channel[0]);
      const int null_fd = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
      const struct rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (chdir(dir.c_str()) != 0) _exit(126);
      hold_renames_and_exec(channel[1], argv.data());
    }
    close(channel[1]);
    // One byte: 0 and the listener's descriptor, or the errno of the refusal.
    char status = 0;
    struct iovec byte{&status, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    struct msghdr message{};
    message.msg_iov = &byte;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC);
    close(channel[0]);
    if (got != 1) return "the child did not report";
    if (status != 0) return std::string("seccomp user notification refused: ") + std::strerror(status);
    const struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return "no listener descriptor came";
    std::memcpy(&listener_, CMSG_DATA(header), sizeof listener_);
    return {};
  }

  // Waits until `count` renames are held; false when the program ends first.
  bool wait_for_renames(int count) {
    for (int held = 0; held < count;) {
      struct pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if ((ready.revents & POLLIN) == 0) return false;  // the program has ended
      struct seccomp_notif notice;
      std::memset(&notice, 0, sizeof notice);
      if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &notice) == 0) ++held;
    }
    return true;
  }

  // Sends `sig` and returns the wait status of the program.
  int signal_and_reap(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  // In the child: a filter that sends every rename to a listener, whose
  // descriptor goes to the parent; then the program.
  [[noreturn]] static void hold_renames_and_exec(int channel, char* const* argv) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef SYS_rename
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 3, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    struct sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    char status = 0;
    int listener = -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
      status = static_cast<char>(errno);
    } else {
      listener = static_cast<int>(
          syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
      if (listener < 0) status = static_cast<char>(errno);
    }
    struct iovec byte{&status, 1};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message{};
    message.msg_iov = &byte;
    message.msg_iovlen = 1;
    if (listener >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      struct cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    }
    if (sendmsg(channel, &message, 0) != 1 || listener < 0) _exit(125);
    close(listener);
    close(channel);
    execv(PALMDOC_BINARY, argv);
    _exit(127);
  }

  pid_t pid_ = -1;
  int listener_ = -1;
};

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// More files at once than a fixed table of 64 temporaries could track.
constexpr int file_count = 100;

TEST(CollectionSignal, EveryTemporaryFileGoesWhateverTheNumberOfJobs) {
  ScratchDir dir;
  std::vector<std::string> texts;
  for (int k = 0; k < file_count; ++k) {
    std::string name = std::to_string(1000 + k);
    name += ".txt";
    testsupport::write_file(dir.file(name), testsupport::text_like(20'000, static_cast<std::uint32_t>(k)));
    texts.push_back(name);
  }
  // The Doc files to decode, from an ordinary run.
  std::vector<std::string> make_books = {"--output-dir=books"};
  make_books.insert(make_books.end(), texts.begin(), texts.end());
  testsupport::ProgramRun books = testsupport::palmdoc_run(make_books);
  books.working_directory = dir.path().string();
  ASSERT_EQ(testsupport::run_program(books).exit_code, 0);
  std::vector<std::string> docs;
  for (const std::string& name : names_in(dir.file("books"))) docs.push_back("books/" + name);
  ASSERT_EQ(docs.size(), static_cast<std::size_t>(file_count));

  const struct {
    int sig;
    bool decoding;
  } cases[] = {{SIGTERM, false}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    const std::string out = c.decoding ? "texts" : "encoded";
    std::vector<std::string> args = {"--jobs=" + std::to_string(file_count), "--output-dir=" + out};
    if (c.decoding) args.insert(args.begin(), "-d");
    const std::vector<std::string>& inputs = c.decoding ? docs : texts;
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::filesystem::create_directory(dir.file(out));

    HeldRenames run;
    if (const std::string refused = run.start(dir.path().string(), args); !refused.empty()) {
      GTEST_SKIP() << "cannot hold the program's renames here: " << refused;
    }
    ASSERT_TRUE(run.wait_for_renames(file_count)) << "the program ended before every output was written";
    // Every output is written and open under its temporary name.
    const std::vector<std::string> temporaries = names_in(dir.file(out));
    ASSERT_EQ(temporaries.size(), static_cast<std::size_t>(file_count));
    for (const std::string& name : temporaries) EXPECT_EQ(name[0], '.') << name;

    const int status = run.signal_and_reap(c.sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    const std::vector<std::string> left = names_in(dir.file(out));
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
  }
}

}  // namespace
