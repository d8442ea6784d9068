// redirect IN OUT CMD [ARG...]: runs CMD with IN on standard input and OUT on
// standard output. hyperfine then starts every tool without a shell
// (--shell=none), so no shell start-up has to be estimated and subtracted;
// that estimate is noisier than a whole run of the copy floors on small
// inputs. The one extra exec costs every tool the same.
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: redirect IN OUT CMD [ARG...]\n");
    return 127;
  }
  int fdIn = open(argv[1], O_RDONLY);
  int fdOut = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fdIn < 0 || fdOut < 0) {
    perror("redirect");
    return 127;
  }
  if (dup2(fdIn, STDIN_FILENO) < 0 || dup2(fdOut, STDOUT_FILENO) < 0) {
    perror("redirect");
    return 127;
  }
  close(fdIn);
  close(fdOut);
  execvp(argv[3], argv + 3);
  perror("redirect");
  return 127;
}
