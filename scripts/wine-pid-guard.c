// Loaded into the test prefix's wineserver (scripts/wine-prefix.sh).
//
// After a Wine process's last thread ends, the wineserver polls its Unix pid
// with kill(pid, 0) at 1/64 s, then at doubling intervals, and sends SIGKILL
// when it still answers after about half a second. It goes by the bare pid:
// once the counter has wrapped, a new process that took the pid in the
// meantime is killed instead, and a Wine program that is still starting then
// fails its parent's CreateProcess with error 1359. Where the pid space cannot
// be widened (scripts/pid-space.sh), this keeps the server's signals on the
// process it meant.
//
// Every Wine process connects to the server once, at its start: the accepted
// connection names its pid (SO_PEERCRED), and its start time is noted then.
// When the server first polls a pid, the process now holding it is the one
// meant only if it is the Wine process known under that pid, or, when an
// ended one shared the pid, if it is that one. Later polls follow the process
// of the first. A pid the server never saw connect falls back to the age of
// its process: one that started within 50 ms cannot be a process whose end
// the server noticed.
//
// The persistent server calls kill() for nothing else; thread signals go by
// tgkill, which names the thread group too.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// A process that ended a sixty-fourth of a second ago ran for far longer than
// this: Wine alone takes longer to start. Anything younger took the pid after.
enum { k_newcomer_ms = 50, k_slots = 1024, k_fds = 16384, k_ended = 4096 };

static struct {
  pid_t pid;
  unsigned long long start;
} watched[k_slots];

typedef int (*kill_fn)(pid_t, int);
typedef int (*accept_fn)(int, struct sockaddr*, socklen_t*);
typedef int (*accept4_fn)(int, struct sockaddr*, socklen_t*, int);
typedef int (*close_fn)(int);

struct known {
  pid_t pid;
  unsigned long long start;
};
// Connected Wine processes by the server's end of their connection, and the
// most recent ones whose connection is gone.
static struct known connected[k_fds];
static struct known ended[k_ended];
static unsigned ended_next;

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

static void forget_fd(int fd) {
  if (fd < 0 || fd >= k_fds || !connected[fd].pid) return;
  ended[ended_next++ % k_ended] = connected[fd];
  connected[fd].pid = 0;
}

static void note_peer(int fd) {
  if (fd < 0 || fd >= k_fds) return;
  forget_fd(fd);  // a number closed by a call not watched here
  struct ucred peer;
  socklen_t size = sizeof peer;
  unsigned long long start;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return;
  if (start_ticks(peer.pid, &start) != 0) return;
  connected[fd].pid = peer.pid;
  connected[fd].start = start;
}

int accept(int fd, struct sockaddr* addr, socklen_t* len) {
  static accept_fn real;
  if (!real) real = (accept_fn)dlsym(RTLD_NEXT, "accept");
  int client = real(fd, addr, len);
  note_peer(client);
  return client;
}

int accept4(int fd, struct sockaddr* addr, socklen_t* len, int flags) {
  static accept4_fn real;
  if (!real) real = (accept4_fn)dlsym(RTLD_NEXT, "accept4");
  int client = real(fd, addr, len, flags);
  note_peer(client);
  return client;
}

int close(int fd) {
  static close_fn real;
  if (!real) real = (close_fn)dlsym(RTLD_NEXT, "close");
  forget_fd(fd);
  return real(fd);
}

static int hung_up(int fd) {
  struct pollfd p = {fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

// Whether the process now holding the pid, started at `start`, is the one
// a first poll means: 1 yes, 0 no, -1 when no connection ever named the pid.
static int meant(pid_t pid, unsigned long long start) {
  int occupant_live = 0, occupant_ended = 0, other = 0;
  for (int fd = 0; fd < k_fds; ++fd) {
    if (connected[fd].pid != pid) continue;
    if (connected[fd].start != start) {
      other = 1;
    } else if (hung_up(fd)) {
      occupant_ended = 1;
    } else {
      occupant_live = 1;
    }
  }
  for (int i = 0; i < k_ended; ++i) {
    if (ended[i].pid != pid) continue;
    if (ended[i].start == start) {
      occupant_ended = 1;
    } else {
      other = 1;
    }
  }
  if (occupant_ended) return 1;
  // A live newcomer while an ended process had the pid: the poll is for that one.
  if (occupant_live) return !other;
  return other ? 0 : -1;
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
    if (slot < 0) {
      int is = meant(pid, start);
      if (is == 0 || (is < 0 && age_ms(start) < k_newcomer_ms)) return gone(-1);
    }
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
