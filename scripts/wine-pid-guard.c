// Loaded into the test prefix's wineserver (scripts/wine-prefix.sh).
//
// After a Wine process's last thread ends, the wineserver polls its Unix pid
// with kill(pid, 0) at 1/64 s, then at doubling intervals, and sends SIGKILL
// when it still answers after about half a second. It goes by the bare pid:
// once the counter has wrapped, a new process that took the pid in the
// meantime is killed instead, and a Wine program that is still starting then
// fails its parent's CreateProcess with error 1359. Where the pid space cannot
// be widened (scripts/pid-space.sh), this keeps the server's signals on the
// process it meant: the first poll remembers the process's start time, and a
// pid that belongs to a process started later answers "no such process".
//
// The persistent server calls kill() for nothing else; thread signals go by
// tgkill, which names the thread group too.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// A process that ended a sixty-fourth of a second ago ran for far longer than
// this: Wine alone takes longer to start. Anything younger took the pid after.
enum { k_newcomer_ms = 50, k_slots = 1024 };

static struct {
  pid_t pid;
  unsigned long long start;
} watched[k_slots];

typedef int (*kill_fn)(pid_t, int);

// 0 and the start time, -1 when the pid is gone, -2 when /proc cannot tell.
static int start_ticks(pid_t pid, unsigned long long* out) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? -1 : -2;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return n == 0 || errno == ESRCH ? -1 : -2;
  buf[n] = 0;
  // The name may hold spaces and parentheses: fields count from its last ')'.
  char* p = strrchr(buf, ')');
  if (!p) return -2;
  // Field 22, the start time, is the twentieth after the name: stop on the
  // space before it.
  for (int field = 3; field <= 22; ++field) {
    p = strchr(p + 1, ' ');
    if (!p) return -2;
  }
  char* end;
  errno = 0;
  *out = strtoull(p + 1, &end, 10);
  return end == p + 1 || errno ? -2 : 0;
}

static long long age_ms(unsigned long long start) {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) ticks = 100;
  long long now_ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
  return now_ms - (long long)(start * 1000 / (unsigned long long)ticks);
}

static int find_slot(pid_t pid) {
  for (int i = 0; i < k_slots; ++i)
    if (watched[i].pid == pid) return i;
  return -1;
}

static int gone(int slot) {
  if (slot >= 0) watched[slot].pid = 0;
  errno = ESRCH;
  return -1;
}

int kill(pid_t pid, int sig) {
  static kill_fn real;
  if (!real) real = (kill_fn)dlsym(RTLD_NEXT, "kill");
  if (pid <= 0) return real(pid, sig);
  int slot = find_slot(pid);
  unsigned long long start;
  int known = start_ticks(pid, &start);
  if (known == -1) return gone(slot);
  if (known == 0) {
    if (slot >= 0 && watched[slot].start != start) return gone(slot);
    if (slot < 0 && age_ms(start) < k_newcomer_ms) return gone(-1);
  }
  int result = real(pid, sig);
  if (sig == 0 && result == 0 && known == 0) {
    if (slot < 0) slot = find_slot(0);
    if (slot >= 0) {
      watched[slot].pid = pid;
      watched[slot].start = start;
    }
  } else if (slot >= 0) {
    // A signal that was sent, or a pid that is gone, ends the watch.
    watched[slot].pid = 0;
  }
  return result;
}
