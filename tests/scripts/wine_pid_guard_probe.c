// Runs with scripts/wine-pid-guard.c preloaded and calls kill() as the
// wineserver does after a process's last thread ended: polls with signal 0,
// then SIGKILL. Prints one line per case and exits 1 on a wrong answer, else
// 77 when the cases that take a pid over could not run (no writable pid
// counter), so the entry is reported skipped and never passes without them.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int failures;
static int skipped_takeovers;

static void expect(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
}

// The stand-in server's socket, which a "Wine" sleeper connects to at its start.
static int server = -1;
static struct sockaddr_un server_name;

static void listen_as_server(void) {
  server = socket(AF_UNIX, SOCK_STREAM, 0);
  server_name.sun_family = AF_UNIX;
  // Abstract name: nothing on disk.
  snprintf(server_name.sun_path + 1, sizeof server_name.sun_path - 1, "pid-guard-probe-%d", (int)getpid());
  if (bind(server, (struct sockaddr*)&server_name, sizeof server_name) != 0 || listen(server, 8) != 0) {
    perror("listen");
    _exit(2);
  }
}

static pid_t start_sleeper(int connects) {
  pid_t pid = fork();
  if (pid == 0) {
    if (connects) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd, (struct sockaddr*)&server_name, sizeof server_name) != 0) _exit(3);
    }
    sleep(10);
    _exit(0);
  }
  return pid;
}

static pid_t sleeper(void) { return start_sleeper(0); }

static void pause_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

// Bypasses the guard, as anything but the server would.
static void end(pid_t pid) {
  syscall(SYS_kill, pid, SIGKILL);
  waitpid(pid, NULL, 0);
}

// The signal the process died of, waiting for its end.
static int died_of(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Whether the process was still running: ended here with SIGTERM, it dies of
// that, unless a SIGKILL that got through was queued first.
static int still_ran(pid_t pid) {
  syscall(SYS_kill, pid, SIGTERM);
  return died_of(pid) == SIGTERM;
}

// A new sleeper under the given pid, or -1 (said) when that cannot be arranged.
static pid_t take_pid(pid_t pid, int connects) {
  int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
  char number[32];
  int n = snprintf(number, sizeof number, "%d", (int)pid - 1);
  if (fd < 0 || write(fd, number, (size_t)n) != n) {
    printf("skipped: the pid counter cannot be set here (%s)\n", strerror(errno));
    if (fd >= 0) close(fd);
    skipped_takeovers = 1;
    return -1;
  }
  close(fd);
  pid_t taken = start_sleeper(connects);
  if (taken != pid) {
    printf("skipped: the pid went elsewhere (%d, not %d)\n", (int)taken, (int)pid);
    end(taken);
    skipped_takeovers = 1;
    return -1;
  }
  return taken;
}

int main(void) {
  // A process that lingers after its last thread: polled, then killed.
  pid_t old = sleeper();
  pause_ms(200);
  expect(kill(old, 0) == 0, "a process older than the watch answers the poll");
  expect(kill(old, SIGKILL) == 0, "and is killed at the end of the watch");
  expect(died_of(old) == SIGKILL, "the lingering process died of SIGKILL");

  // A process that took the pid before the first poll is not the one watched.
  struct timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  pid_t young = sleeper();
  errno = 0;
  int polled = kill(young, 0);
  int poll_errno = errno;
  clock_gettime(CLOCK_MONOTONIC, &after);
  long took_ms = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
  if (took_ms < 30) {
    expect(polled == -1 && poll_errno == ESRCH, "a process started just now is not the one polled");
    errno = 0;
    expect(kill(young, SIGKILL) == -1 && errno == ESRCH, "and is not killed");
    expect(still_ran(young), "the new process still runs");
  } else {
    // A machine this busy cannot tell a new process from one that ran for 50 ms.
    printf("skipped: the poll came %ld ms after the start\n", took_ms);
    end(young);
  }

  // The pid taken over between two polls (needs a writable pid counter):
  // once by the next poll, once by the closing SIGKILL.
  for (int signal_next = 0; signal_next <= SIGKILL; signal_next += SIGKILL) {
    pid_t first = sleeper();
    pause_ms(200);
    expect(kill(first, 0) == 0, "the watched process answers its first poll");
    end(first);
    pid_t second = take_pid(first, 0);
    if (second < 0) break;
    pause_ms(100);
    errno = 0;
    expect(
        kill(first, signal_next) == -1 && errno == ESRCH,
        signal_next ? "SIGKILL to a pid taken over is not sent" : "a poll of a pid taken over answers no such process");
    expect(still_ran(second), "the process that took the pid still runs");
  }
  // Wine processes connect to the server at their start. A pid a newer
  // process took before the first poll, however long before: the newcomer a
  // Wine program connected too, or any other program.
  listen_as_server();
  for (int connects = 1; connects >= 0; --connects) {
    pid_t first = start_sleeper(1);
    int first_fd = accept(server, NULL, NULL);
    pause_ms(100);
    end(first);
    close(first_fd);
    pid_t second = take_pid(first, connects);
    if (second < 0) break;
    int second_fd = connects ? accept(server, NULL, NULL) : -1;
    pause_ms(200);
    errno = 0;
    expect(kill(first, 0) == -1 && errno == ESRCH,
           connects ? "a first poll of a pid a newer Wine program took answers no such process"
                    : "a first poll of a pid another program took answers no such process");
    expect(kill(first, SIGKILL) == -1 && errno == ESRCH, "and no SIGKILL reaches it");
    expect(still_ran(second), "the process that took the pid still runs");
    if (second_fd >= 0) close(second_fd);
  }
  // A connected process the server ends itself is polled and killed as before.
  pid_t ended = start_sleeper(1);
  int ended_fd = accept(server, NULL, NULL);
  pause_ms(100);
  expect(kill(ended, 0) == 0, "a connected process that lingers answers the poll");
  expect(kill(ended, SIGKILL) == 0, "and is killed at the end of the watch");
  expect(died_of(ended) == SIGKILL, "the lingering connected process died of SIGKILL");
  close(ended_fd);
  if (failures) return 1;
  return skipped_takeovers ? 77 : 0;
}
