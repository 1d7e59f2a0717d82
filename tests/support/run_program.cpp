/*
 * Runs a program as a child process wired to three pipes and gathers what it prints and how it
 * ends. Arguments and environment are laid out before the fork; the child then rearranges its
 * descriptors, folder and user and calls execve, while the parent serves the pipes from one poll
 * loop and reaps the child afterwards. Set-up failures in the child reach the caller only as exit
 * codes.
 */
#include "support/run_program.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace testsupport {

ArgumentVector::ArgumentVector(std::string first, const std::vector<std::string>& args) {
  words_.push_back(std::move(first));
  words_.insert(words_.end(), args.begin(), args.end());
  // Pointers are taken only once all words are in place, because a growing vector may move its
  // strings and leave earlier pointers dangling.
  for (auto& w : words_) pointers_.push_back(w.data());
  pointers_.push_back(nullptr);
}

ReachableCopy::ReachableCopy(const std::string& program)
    : path_(dir_.file(std::filesystem::path(program).filename().string())) {
  std::filesystem::copy_file(program, path_);
  if (chmod(dir_.path().c_str(), 0755) != 0 || chmod(path_.c_str(), 0755) != 0) {
    throw std::runtime_error("chmod " + path_);
  }
}

void drop_privileges(uid_t uid) {
  // The groups go first: after setuid the process no longer has the right to change them.
  if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0) _exit(125);
}

ProgramResult run_program(const ProgramRun& run) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");

  ArgumentVector argv(run.argv0.value_or(run.program), run.args);
  // The child's environment: the inherited one, with the run's words in
  // place of those of the same names. Built before fork, like the arguments.
  std::vector<std::string> words;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string word(*e);
    const std::string name = word.substr(0, word.find('='));
    bool replaced = false;
    for (const std::string& w : run.environment) replaced = replaced || w.substr(0, w.find('=')) == name;
    if (!replaced) words.push_back(word);
  }
  words.insert(words.end(), run.environment.begin(), run.environment.end());
  std::vector<char*> envp;
  for (std::string& w : words) envp.push_back(w.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    if (run.stdout_path) {
      // With standard output sent to a file, nobody writes to out_pipe, so the parent soon reads
      // its end and result.out stays empty.
      const int fd = open(run.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    // The child must also drop its own copy of the input pipe's write end, or it would never see
    // the end of its input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    for (int fd : run.kept_descriptors) {
      // Clearing the flags removes close-on-exec in the child only; the caller's descriptors keep
      // theirs.
      if (fcntl(fd, F_SETFD, 0) != 0) _exit(126);
    }
    if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) _exit(126);
    if (run.run_as_uid >= 0) drop_privileges(static_cast<uid_t>(run.run_as_uid));
    // There is no PATH search, and a relative program path is resolved after the chdir above.
    // Reaching the next line means that the exec failed, reported as 127; 126 marks failed set-up
    // and 125 a failed change of user.
    execve(run.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end of an output pipe, read would never return 0 and the loop
  // below would not finish.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed standard input and drain both outputs together, so that neither
  // side can block the other on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  ProgramResult result;
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  if (run.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // Any event counts, not just the requested one: a hang-up without data must still lead to
      // the read that returns 0 and closes that side.
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        const ssize_t w = write(in_fd, run.input.data() + fed, run.input.size() - fed);
        if (w > 0) fed += static_cast<std::size_t>(w);
        // A child may exit or close its input early; the write then fails and feeding stops,
        // without counting as an error of the run.
        if (w < 0 || fed == run.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[k].fd, buf, sizeof buf);
      std::string& sink = fds[k].fd == out_pipe[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else {
        (fds[k].fd == out_pipe[0] ? out_open : err_open) = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 reports the resource use of this one child, where getrusage would merge all children
  // waited for so far.
  wait4(pid, &status, 0, &usage);
  result.peak_memory_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProgramRun palmdoc_run(std::vector<std::string> args, std::string input) {
  ProgramRun run;
  run.program = PALMDOC_BINARY;
  run.argv0 = "palmdoc";
  run.args = std::move(args);
  run.input = std::move(input);
  return run;
}

ProgramResult run_palmdoc(std::vector<std::string> args, std::string input) {
  return run_program(palmdoc_run(std::move(args), std::move(input)));
}

}  // namespace testsupport
