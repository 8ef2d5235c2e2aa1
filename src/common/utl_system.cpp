/*
 * Holds the process-wide series number and wraps system calls for sleeping, making directories,
 * stamping and locking files, and emptying a directory of dotted names. Make_Recursive_Directory
 * builds a path by calling Make_Directory on one prefix after another. Failures of the directory
 * and timestamp helpers go to the "sys" log, and mostly to syslog too.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/flog.h"
#include "common/utl.h"
#include "common/xsys.h"

namespace {
int system_series = 0;
const char* const system_series_name[2] = {"LMT6100", "ZUZU5200"};
}  // namespace

int System_GetModel() { return 0; }
void System_SetSeries() { system_series = 1; }
int System_GetSeries() { return system_series; }
bool System_IsSameSeries(int n) { return n == system_series; }
const char* System_GetSeriesName() { return System_GetSeriesNameOf(system_series); }
const char* System_GetSeriesNameOf(int n) { return (n == 0 || n == 1) ? system_series_name[n] : ""; }

int System_Delay(unsigned long us) {
  // nanosleep wants the nanoseconds below one second: 1500000 us becomes 1 s and 500000000 ns. A
  // signal can end the sleep early, which returns -1.
  timespec ts{static_cast<time_t>(us / 1000000ul), static_cast<long>((us % 1000000ul) * 1000ul)};
  return nanosleep(&ts, nullptr);
}

int Make_Directory(const char* path, mode_t mode) {
  struct stat st;
  if (stat(path, &st) == 0) return 0;
  // EEXIST counts as success because another process may create the path between the stat and the
  // mkdir.
  if (mkdir(path, mode) == 0 || errno == EEXIST) return 0;
  // Saved first, since the logging calls may change errno.
  int e = errno;
  flog2("sys", ERR_PFX "faild mkdir(%s), errno=%d, %s\n", path, e, strerror(e));
  syslogprintf(3, "error", "faild mkdir(%s), errno=%d, %s\n", path, e, strerror(e));
  return -1;
}

int Make_Recursive_Directory(const char* path, mode_t mode) {
  size_t len = strlen(path);
  if (len > 511) {
    flog2("sys", "faild mkdir(%s), too long path\n", path);
    return -1;
  }
  char buf[512];
  memcpy(buf, path, len + 1);
  // Starts at 1 to skip a leading slash: "/a/b/c" makes "/a/", then "/a/b/", and the call after
  // the loop makes the full path.
  for (size_t i = 1; i < len; ++i) {
    if (buf[i] != '/') continue;
    char c = buf[i + 1];
    buf[i + 1] = 0;
    int r = Make_Directory(buf, mode);
    buf[i + 1] = c;
    if (r != 0) return -1;
  }
  return Make_Directory(buf, mode);
}

void Update_Timestamp(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    flog2("sys", ERR_PFX "Update Timestamp File Create\n");
    syslogprintf(3, "error", "Update Timestamp File Create\n");
    return;
  }
  close(fd);
  // Opening an existing file without writing leaves its times alone, so they are set here.
  if (utime(path, nullptr) != 0) {
    int e = errno;
    flog2("sys", ERR_PFX "utime (%s), errno=%d\n", path, e);
    syslogprintf(3, "error", "utime (%s), errno=%d\n", path, e);
  }
}

int FileLock_ReadWrite(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however long it grows
  for (;;) {
    if (fcntl(fd, F_SETLKW, &lk) == 0) return 0;
    // A signal only interrupts the wait, so the lock is requested again.
    if (errno != EINTR) return -1;
  }
}

int Delete_ExtensionFiles(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) {
    int e = errno;
    flog2("sys", ERR_PFX "faild opendir(%s), errno=%d, %s\n", dir, e, strerror(e));
    syslogprintf(3, "error", "faild opendir(%s), errno=%d, %s\n", dir, e, strerror(e));
    return -1;
  }
  int rc = 0;
  char path[512];
  while (const dirent* ent = readdir(d)) {
    int n = snprintf(path, sizeof path, "%s/%s", dir, ent->d_name);
    if (n < 0 || n > 511) {
      flog2("sys", ERR_PFX "faild path long error=%s/%s, size = %d\n", dir, ent->d_name, n);
      syslogprintf(3, "error", "faild path long error=%s/%s, size = %d\n", dir, ent->d_name, n);
      rc = -1;
      break;
    }
    struct stat st;
    // lstat looks at a link itself, and unlink then removes the link, not its target. The entries
    // "." and ".." drop out here as directories.
    if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode) || !strchr(ent->d_name, '.')) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // A failed removal is logged but leaves the result at 0; an overlong path stops the walk with
    // -1.
    if (unlink(path) != 0) {
      int e = errno;
      flog2("sys", ERR_PFX "can't remove (%s), errno=%d\n", path, e);
      syslogprintf(3, "error", "can't remove (%s), errno=%d\n", path, e);
    }
  }
  closedir(d);
  return rc;
}
