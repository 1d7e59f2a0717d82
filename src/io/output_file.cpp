// All-or-nothing output files: write beside the target, rename into place.
//
// The temporary file gets the permission bits a plain create would give
// (0666 less the umask), or the bits, and where allowed the owner and group,
// of the file it replaces. Its name is
// kept where a signal handler finds it without allocating or locking (one
// entry per open output, however many are open); the handler removes every
// such file, then restores the default action and raises the
// signal again, so the process still ends by that signal. Every signal whose
// default action ends the process gets that handler, except two that a
// failing write raises (SIGPIPE for a reader gone away, SIGXFSZ for a file
// size limit): those are ignored, so that the write itself fails and the run
// ends as any failed write does, with its message, exit code and clean-up.
#include "io/output_file.h"
#include "io/stream_buffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace palmdoc {

namespace {

constexpr std::size_t stream_buffer_size = 1 << 18;

}  // namespace

// The temporary files that an interrupting signal must remove: one entry
// for each output that is open at once, however many that is (a run over
// many files writes one per thread, and thousands of threads may be asked
// for). The entries live in blocks that are added as they are needed and
// are never moved or freed, so that the handler can walk them at any
// moment while other threads take and give back entries: a block is
// published through an atomic pointer only once it is whole, and an
// entry's name is written before the entry is marked active, so the handler
// only ever reads whole names. Block k holds first_block_entries << k
// entries; the first is static, so that a run of a few outputs allocates
// nothing.
struct PendingTemporary {
  char name[PATH_MAX + 1];
  volatile std::sig_atomic_t active;
  std::atomic<bool> taken;
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<PendingTemporary*>::is_always_lock_free,
              "a signal handler may read only lock-free atomics");

constexpr std::size_t first_block_entries = 64;
constexpr int pending_block_count = 32;  // 64 << 31 entries and more: no run opens that many files

constexpr std::size_t entries_in_block(int block) { return first_block_entries << block; }

PendingTemporary first_pending_block[first_block_entries];
std::atomic<PendingTemporary*> pending_blocks[pending_block_count] = {first_pending_block};
std::mutex pending_growth;  // one thread at a time adds a block

PendingTemporary* take_free_entry() {
  for (int b = 0; b < pending_block_count; ++b) {
    PendingTemporary* block = pending_blocks[b].load(std::memory_order_acquire);
    if (block == nullptr) return nullptr;
    for (std::size_t k = 0; k < entries_in_block(b); ++k) {
      bool expected = false;
      if (block[k].taken.compare_exchange_strong(expected, true)) return &block[k];
    }
  }
  return nullptr;
}

// An entry for a new temporary file; null only if every block is full,
// which no number of threads can reach (the file is then written
// untracked).
PendingTemporary* take_pending_entry() {
  if (PendingTemporary* entry = take_free_entry()) return entry;
  std::lock_guard<std::mutex> lock(pending_growth);
  // Another thread may have added a block, or given an entry back, while
  // this one waited.
  if (PendingTemporary* entry = take_free_entry()) return entry;
  for (int b = 1; b < pending_block_count; ++b) {
    if (pending_blocks[b].load(std::memory_order_acquire) != nullptr) continue;
    // Never freed: a signal handler may walk the block until the process ends.
    PendingTemporary* block = std::make_unique<PendingTemporary[]>(entries_in_block(b)).release();
    block[0].taken.store(true);
    pending_blocks[b].store(block, std::memory_order_release);
    return &block[0];
  }
  return nullptr;
}

void release_pending_entry(PendingTemporary*& entry) {
  if (entry == nullptr) return;
  entry->active = 0;
  entry->taken.store(false);
  entry = nullptr;
}

// The signals whose default action ends the process, besides SIGKILL (which
// cannot be caught), SIGPIPE and SIGXFSZ, and the real-time signals (their
// numbers are only known at run time).
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM,   SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,    SIGSYS};

// The set of all signals that end the process, for blocking them.
sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

extern "C" void remove_pending_and_reraise(int signal_number) {
  for (int b = 0; b < pending_block_count; ++b) {
    PendingTemporary* block = pending_blocks[b].load(std::memory_order_acquire);
    if (block == nullptr) break;
    for (std::size_t k = 0; k < entries_in_block(b); ++k) {
      if (block[k].active != 0) {
        unlink(block[k].name);
        block[k].active = 0;
      }
    }
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_handler(int sig) {
  struct sigaction current{};
  if (sigaction(sig, nullptr, &current) != 0) return;
  // A signal the caller chose to ignore (nohup) stays ignored, and one that
  // already has a handler (a sanitizer's, say) keeps it.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action{};
  action.sa_handler = remove_pending_and_reraise;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Once per process, even when outputs are opened on several threads at once
// (the initialisation of a local static runs exactly once).
void install_cleanup_handlers() {
  static const bool installed = [] {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : ending_signals) install_handler(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_handler(sig);
    return true;
  }();
  (void)installed;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symbolic links ends: at the path to write (which may not
// exist yet), at a link that is not followed, or at one that cannot be
// (a loop, a chain too long, a link that cannot be read).
struct LinkChain {
  enum class End { reached, shared_link, unfollowable };
  End end;
  std::string path;  // the path reached, or the link that stopped the walk
};

// The most links one lookup follows, as the kernel counts them; a longer
// chain is taken for a loop.
constexpr int max_link_hops = 40;

// Whether a symbolic link may be followed. A link in a directory that
// everyone may write to and that has the sticky bit (/tmp, say) may have
// been planted there by anyone, to make the caller write where the planter
// cannot: it is followed only when it belongs to the caller or to the
// directory's owner. This is the kernel's rule for the links it follows
// itself; the output's links are read here and never handed to it, so the
// rule must be applied here too.
bool may_follow(const struct stat& link, const struct stat& directory) {
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if ((directory.st_mode & shared) != shared) return true;
  return link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Follows a chain of symbolic links to the path that is finally written,
// link by link, as a lookup would.
LinkChain resolve_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {LinkChain::End::reached, path};
    if (hops == max_link_hops) {
      errno = ELOOP;  // what open would have said
      return {LinkChain::End::unfollowable, path};
    }
    struct stat directory{};
    if (stat(directory_of(path).c_str(), &directory) != 0) return {LinkChain::End::unfollowable, path};
    if (!may_follow(st, directory)) return {LinkChain::End::shared_link, path};
    std::string target(static_cast<std::size_t>(PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {LinkChain::End::unfollowable, path};
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : directory_of(path) + "/" + target;
  }
}

}  // namespace

// Writing to a name of an open descriptor means writing to that descriptor
// as the shell set it up: reopening the path would truncate a file opened
// for appending, and replacing it would swap the file under the shell's feet.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string p(prefix);
    if (path.size() > p.size() && path.compare(0, p.size(), p) == 0 &&
        path.find_first_not_of("0123456789", p.size()) == std::string::npos && path.size() - p.size() < 8) {
      return std::stoi(path.substr(p.size()));
    }
  }
  return -1;
}

namespace {

// Whether the records can be written first and the list patched afterwards:
// the descriptor must be repositionable, start at the beginning of its file,
// and not append every write at the end.
bool patchable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
}

// A replacement belongs to the owner and group of the file it replaces, so
// that the owner can still read it after, say, root rewrote it. Only root
// may give a file away; anyone may give it a group they belong to. Where
// neither is allowed the file stays the process's own, as a plain create
// would make it, and that is no failure. This comes before the permission
// bits are set, since a change of owner clears the set-user-ID and
// set-group-ID bits. True when the owner, or at least the group, was given.
bool give_owner_of(int fd, const struct stat& replaced) {
  return fchown(fd, replaced.st_uid, replaced.st_gid) == 0 ||
         fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) == 0;
}

mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, bool handle_signals) {
  abandon();
  refused_link_.clear();
  const int named = descriptor_named(path);
  if (named >= 0) return open_descriptor(named);
  // Devices and pipes are opened by the name given (their links, such as
  // /dev/stdout, need not lead to a path); a regular file, or a name not yet
  // taken, is replaced where its links finally lead. Either way no link is
  // followed that the rule for shared directories forbids.
  struct stat st{};
  const bool exists = stat(path.c_str(), &st) == 0;
  LinkChain chain = resolve_links(path);
  if (chain.end == LinkChain::End::shared_link) {
    refused_link_ = std::move(chain.path);
    return false;
  }
  const bool special = exists && !S_ISREG(st.st_mode);
  if (special) {
    target_ = path;
  } else {
    if (chain.end != LinkChain::End::reached) return false;
    target_ = std::move(chain.path);
  }
  if (handle_signals) install_cleanup_handlers();
  if (!(special ? open_special() : open_temporary(exists ? &st : nullptr))) return false;
  give_stream_buffer(stream_, buffer_, stream_buffer_size);
  return true;
}

// A device, pipe or directory: written to as it is (a directory fails here).
bool OutputFile::open_special() {
  const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened{};
  if (fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    close(fd);
    return false;
  }
  seekable_ = patchable(fd);
  return true;
}

// A new file beside the target, named after it, that commit() renames
// over it; it takes the owner and permissions of the file it replaces
// (`replaced`, NULL when there is none).
bool OutputFile::open_temporary(const struct stat* replaced) {
  if (replaced != nullptr && access(target_.c_str(), W_OK) != 0) return false;
  std::string base = base_of(target_);
  if (base.size() > NAME_MAX - 16) base = "palmdoc";
  std::string pattern = directory_of(target_) + "/." + base + ".XXXXXX";
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The cleanup signals wait while the file is created and recorded, so
  // that none can arrive between the two and leave the file behind.
  const sigset_t blocked = cleanup_signal_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  pending_ = take_pending_entry();
  char untracked[PATH_MAX + 1];
  char* name = pending_ != nullptr ? pending_->name : untracked;
  std::memcpy(name, pattern.c_str(), pattern.size() + 1);
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) {
    if (pending_ != nullptr) pending_->active = 1;
    temporary_ = name;
  } else {
    release_pending_entry(pending_);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return false;
  if (replaced != nullptr) give_owner_of(fd, *replaced);
  const mode_t mode = replaced != nullptr ? (replaced->st_mode & 07777) : creation_mode();
  if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
    close(fd);
    abandon();
    return false;
  }
  seekable_ = true;
  return true;
}

bool OutputFile::open(const OutputTarget& target) {
  if (target.descriptor < 0) return open(target.path, target.handles_signals);
  abandon();
  refused_link_.clear();
  return attach(target.descriptor);
}

bool OutputFile::open_descriptor(int descriptor) {
  abandon();
  install_cleanup_handlers();
  return attach(descriptor);
}

bool OutputFile::attach(int descriptor) {
  struct stat st{};
  if (fstat(descriptor, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A duplicate, so that closing the stream leaves the descriptor open.
  const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  stream_ = fdopen(fd, "wb");  // fdopen never truncates
  if (stream_ == nullptr) {
    close(fd);
    return false;
  }
  seekable_ = patchable(fd);
  give_stream_buffer(stream_, buffer_, stream_buffer_size);
  return true;
}

bool OutputFile::write_pieces(const struct iovec* pieces, int count) {
  if (stream_ == nullptr || std::fflush(stream_) != 0) return false;
  const int fd = fileno(stream_);
  struct iovec rest[64];
  while (count > 0) {
    int left = std::min(count, 64);
    std::copy_n(pieces, left, rest);
    pieces += left;
    count -= left;
    struct iovec* next = rest;
    while (left > 0) {
      const ssize_t n = writev(fd, next, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      auto done = static_cast<std::size_t>(n);
      while (left > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
    }
  }
  return true;
}

bool OutputFile::write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  if (stream_ == nullptr || std::fflush(stream_) != 0) return false;
  const int fd = fileno(stream_);
  while (length > 0) {
    const ssize_t n = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::commit() {
  if (stream_ == nullptr) return false;
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (!temporary_.empty()) {
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
      release_pending_entry(pending_);
      temporary_.clear();
      return true;
    }
    abandon();
    return false;
  }
  return ok;
}

void OutputFile::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    release_pending_entry(pending_);
    temporary_.clear();
  }
}

}  // namespace palmdoc
