/*
 * Runs a program as a child process for tests and collects what it printed and how it ended. run
 * builds argv and envp from RunOptions, then makes the pipes and forks under one process-wide
 * lock. The child wires its standard descriptors to those pipes and execs; the parent writes
 * stdin, reads stdout and stderr with poll until both reach end of file, then reaps the child.
 * TempDir gives each test a canonical scratch directory, run_in prefixes a data directory, and
 * read_file loads a whole file.
 */
#include "e2e_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace sorvik::testing {

const char* sorvik_binary() { return SORVIK_BINARY; }

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; "1" or "TRUE" does not.
  return ci != nullptr && std::string_view(ci) == "true";
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place, hence
  // tmpl.data().
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sorvik-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  // Canonical, so that paths the program prints match paths built from path().
  path_ = std::filesystem::canonical(tmpl).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Runs in the forked child, so it uses raw write(2) and _exit, skipping atexit handlers and stdio
// buffers copied from the parent; status 127 marks a failed setup.
[[noreturn]] void child_fail(const char* what) {
  // errno is read before any write can change it.
  const char* msg = std::strerror(errno);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, ": ", 2);
  (void)!::write(2, msg, std::strlen(msg));
  (void)!::write(2, "\n", 1);
  ::_exit(127);
}

std::mutex g_fork_mutex;

// pipe(2) with both ends close-on-exec.
void make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) std::abort();
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) std::abort();
  }
}

}  // namespace

RunResult run(const std::vector<std::string>& args, const RunOptions& options) {
  const std::string program = options.program.empty() ? sorvik_binary() : options.program;
  std::vector<std::string> argv_text;
  if (!options.empty_argv) argv_text.push_back(options.argv0 ? *options.argv0 : program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argv_text, which must stay alive until execve; both live to the end of
  // run.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text =
      options.env ? *options.env : std::vector<std::string>{"PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Tests run programs from several threads at once. The pipes are made close-on-exec after
  // pipe(2), not atomically, so they are made and the child forked under one lock: a child
  // forked by another thread meanwhile cannot inherit them.
  std::unique_lock<std::mutex> forking(g_fork_mutex);
  // out_pipe starts at -1 so that kClosed leaves both ends negative and the later close and poll
  // steps skip them.
  int in_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2];
  make_pipe(in_pipe);
  make_pipe(err_pipe);
  if (options.stdout_mode != StdoutMode::kClosed) make_pipe(out_pipe);
  if (options.stdout_mode == StdoutMode::kBrokenPipe) {
    // No reader anywhere: the child's first write meets EPIPE.
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::close(in_pipe[1]);
    ::close(err_pipe[0]);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    // dup2 clears close-on-exec on the copies.
    if (options.close_stdin) {
      ::close(0);
    } else if (::dup2(in_pipe[0], 0) < 0) {
      child_fail("dup2");
    }
    if (options.stdout_mode == StdoutMode::kClosed) {
      ::close(1);
    } else if (::dup2(out_pipe[1], 1) < 0) {
      child_fail("dup2");
    }
    if (options.close_stderr) {
      ::close(2);
    } else if (::dup2(err_pipe[1], 2) < 0) {
      child_fail("dup2");
    }
    if (options.address_space_limit != 0) {
#if defined(__linux__)
      const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) child_fail("setrlimit");
#else
      errno = ENOSYS;
      child_fail("address-space limit");
#endif
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    child_fail("execve");
  }
  // Only the parent reaches this, since the child either execs or exits.
  forking.unlock();

  ::close(in_pipe[0]);
  ::close(err_pipe[1]);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);

  // The program reads nothing from standard input; a failed write there is of no concern.
  if (!options.stdin_data.empty()) {
    // SIGPIPE is ignored only around the write, so a child that exited early turns it into an
    // EPIPE error instead of killing the test process.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    (void)!::write(in_pipe[1], options.stdin_data.data(), options.stdin_data.size());
    ::sigaction(SIGPIPE, &old, nullptr);
  }
  ::close(in_pipe[1]);

  RunResult result;
  struct Stream {
    int fd;
    std::string* text;
  } streams[2] = {{out_pipe[0], &result.out}, {err_pipe[0], &result.err}};
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    for (const Stream& s : streams) {
      if (s.fd >= 0) fds[n++] = pollfd{s.fd, POLLIN, 0};
    }
    // Both streams are done only after every holder of a write end, the child included, has closed
    // it.
    if (n == 0) break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      for (Stream& s : streams) {
        if (s.fd != fds[i].fd) continue;
        char buf[65536];
        ssize_t got = ::read(s.fd, buf, sizeof buf);
        // An interrupted read leaves the descriptor open to be polled again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          ::close(s.fd);
          s.fd = -1;
        } else {
          s.text->append(buf, static_cast<std::size_t>(got));
        }
      }
    }
  }

  int wstatus = 0;
  // The child is reaped only after its pipes are drained, so a child blocked on a full pipe cannot
  // deadlock the wait.
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  // status stays -1 when the child was killed by a signal.
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signalled = true;
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

RunResult run_in(const std::string& dir, const std::vector<std::string>& args,
                 const RunOptions& options) {
  // For example, args {"list"} becomes {"--data-dir", dir, "list"}.
  std::vector<std::string> full{"--data-dir", dir};
  full.insert(full.end(), args.begin(), args.end());
  return run(full, options);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace sorvik::testing
