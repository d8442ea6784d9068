// Runs a command with the same standard streams, writes the peak memory of
// the command (max RSS, KiB) to a file, and exits with its status. Measured
// from here, not from the bench script: Linux counts the memory a process
// had before exec in its peak, and a child of the script would carry the
// script's.
//
//   peak_rss FILE COMMAND [ARG...]
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_rss FILE COMMAND [ARG...]\n");
    return 2;
  }
  pid_t nPid = fork();
  if (nPid < 0) return 127;
  if (nPid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int nStatus;
  struct rusage usage;
  if (wait4(nPid, &nStatus, 0, &usage) < 0) return 127;
  FILE* pOut = fopen(argv[1], "w");
  if (pOut != NULL) {
    fprintf(pOut, "%ld\n", usage.ru_maxrss);
    fclose(pOut);
  }
  if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
  return WEXITSTATUS(nStatus);
}
