/* mediapoll: open an optical drive's device node so that the kernel looks
 * for a disc. Only block devices are opened: a FIFO would block the open
 * for ever and some character devices act when opened. */

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("incorrect usage\n");
    return 1;
  }
  const char* path = argv[1];
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISBLK(st.st_mode)) return 0;

  int fd;
  if (g_str_has_prefix(path, "/dev/sr") || g_str_has_prefix(path, "/dev/scd")) {
    /* Exclusive and non-blocking, so a mounted disc is left alone. */
    fd = open(path, O_RDONLY | O_EXCL | O_NONBLOCK);
  } else {
    int first = open(path, O_RDONLY);
    fd = open(path, O_RDONLY | O_NONBLOCK);
    if (first >= 0) close(first);
  }
  if (fd >= 0) close(fd);
  return 0;
}
