/* The floor of listing: open and read every file of a directory relative to the
   directory's descriptor, and nothing else. Usage: read_floor <records-dir> */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_floor <dir>\n");
    return 2;
  }
  /* The descriptor is kept from the open: dirfd may be a macro, or missing. */
  int dfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd < 0 ? NULL : fdopendir(dfd);
  if (!dir) {
    perror("open");
    return 1;
  }
  static char buf[1 << 16];
  unsigned long total = 0;
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] == '.') continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) total += (unsigned long)n;
    close(fd);
  }
  closedir(dir);
  return total == 0;
}
