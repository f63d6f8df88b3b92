// peakrss: runs a program and reports its peak resident memory, for the benchmarks.
//
//   peakrss FD PROGRAM [ARGS...]
//
// Writes the child's ru_maxrss in KiB and a line end to file descriptor FD, and exits with the
// child's status. A benchmark linked with Qt holds several MiB resident, and a child forked from
// it keeps that figure as its own peak even after exec; this program is small, so the peak it
// reports is the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: peakrss FD PROGRAM [ARGS...]\n", stderr);
    return 125;
  }
  const int fd = atoi(argv[1]);
  const pid_t pid = fork();
  if (pid < 0) {
    return 126;
  }
  if (pid == 0) {
    close(fd);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    return 126;
  }
  dprintf(fd, "%ld\n", usage.ru_maxrss);
  close(fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
