// A benchmark's measurement in a child process: this program run again, its output read back.
#include "benchchild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

std::string RunChild(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);  // what the parent printed so far is not printed again by the child
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}
