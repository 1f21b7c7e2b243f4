// See replace_file.h. POSIX and Linux calls only: no host, no C++ I/O.
#include "replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat
#include <cstdlib>
#include <cstring>

namespace zum_files {
namespace {

int open_destination(int parent, const char *base);

// The temporary file's name inside the private folder: nobody else can
// enter that folder, so one fixed name serves.
constexpr char kTempName[] = "new";

// A folder name nobody can have prepared: 64 random bits. Another process
// that wins the race for the name is detected, and a fresh name tried.
constexpr int kFolderTries = 16;

// No destructors here: each descriptor and block is released on each way
// out by hand. Scope guards would make the compiler emit unwinding code
// (the calls below are cancellation points), and that would tie zum.so to
// the C++ runtime library, which then costs every start of the command a
// millisecond or two to load.

// Closes `fd` and reports the error a close can carry (delayed write errors
// of network file systems).
int close_checked(int fd) {
  return close(fd) == 0 ? 0 : errno;
}

// Grows a malloc'd block to at least `n` bytes.
bool reserve(char **data, size_t *cap, size_t n) {
  if (n <= *cap) return true;
  char *p = static_cast<char *>(std::realloc(*data, n));
  if (p == nullptr) return false;
  *data = p;
  *cap = n;
  return true;
}

// ".zum-" and 16 hex digits.
constexpr size_t kFolderNameSize = 24;

int random_folder_name(char (&name)[kFolderNameSize]) {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::memcpy(name, ".zum-", 5);
  for (size_t i = 0; i < sizeof bytes; i++) {
    name[5 + 2 * i] = kHex[bytes[i] >> 4];
    name[6 + 2 * i] = kHex[bytes[i] & 15];
  }
  name[5 + 2 * sizeof bytes] = '\0';
  return 0;
}

// Removes the private folder, but only if the name still leads to it.
void remove_private_folder(int parent, const char *name, int folder) {
  struct stat mine, named;
  if (fstat(folder, &mine) != 0) return;
  if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return;
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Makes the private folder in `parent` and opens it. The descriptor is
// trusted only after fstat shows a folder owned by this process's user that
// no one else may enter: a name swapped for a link fails O_NOFOLLOW, a
// folder someone else made fails the owner check.
int make_private_folder(int parent, char (&name)[kFolderNameSize], int *folder) {
  for (int attempt = 0; attempt < kFolderTries; attempt++) {
    if (int err = random_folder_name(name)) return err;
    if (mkdirat(parent, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      return err;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
      close(fd);
      continue;
    }
    // A umask may have taken bits from 0700; no bit for others was ever set.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
      int err = errno;
      remove_private_folder(parent, name, fd);
      close(fd);
      return err;
    }
    *folder = fd;
    return 0;
  }
  return EEXIST;
}

int write_all(int fd, const Piece *pieces, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const unsigned char *p = pieces[i].data;
    size_t left = pieces[i].len;
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  return 0;
}

// Copies the extended attributes that can be read from `from` and set on
// `to`: POSIX ACLs (system.posix_acl_access), user.*, and security.* or
// trusted.* where the caller is privileged. One that cannot be copied is
// left out, as when a file is copied to a file system without them.
void copy_xattrs(int from, int to) {
  char *names = nullptr;
  size_t names_cap = 0;
  ssize_t names_len = -1;
  for (;;) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0 || !reserve(&names, &names_cap, static_cast<size_t>(size))) break;
    names_len = flistxattr(from, names, names_cap);
    if (names_len >= 0 || errno != ERANGE) break;  // ERANGE: grown meanwhile, ask again
  }
  char *value = nullptr;
  size_t value_cap = 0;
  for (ssize_t at = 0; at < names_len;) {
    const char *name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0 || !reserve(&value, &value_cap, static_cast<size_t>(size) + 1)) continue;
    size = fgetxattr(from, name, value, value_cap);
    if (size < 0) continue;
    fsetxattr(to, name, value, static_cast<size_t>(size), 0);
  }
  std::free(value);
  std::free(names);
}

// Gives the new file the owner, group, attributes and mode of `from`
// (or of a new file when there is none).
int copy_attributes(int from, int to) {
  if (from < 0) {
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(to, 0666 & ~mask) == 0 ? 0 : errno;
  }
  struct stat st;
  if (fstat(from, &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  if (fchown(to, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return errno;
    // Keep the group where that is allowed. A set-ID bit must not come to
    // stand for someone it did not stand for before: it stays only where
    // its owner or group is the old one.
    // Whether this works shows in the fstat below.
    if (fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) return errno;
    struct stat now;
    if (fstat(to, &now) != 0) return errno;
    if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  // Attributes after the owner (a change of owner clears file capabilities)
  // and before the mode, which is set exactly last.
  copy_xattrs(from, to);
  return fchmod(to, mode) == 0 ? 0 : errno;
}

// Opens what lends the attributes when the caller gave nothing: the regular
// file at the destination now, never a link there.
int open_destination(int parent, const char *base) {
  int fd = open_in_folder(parent, base);
  if (fd < 0 && errno == EACCES) fd = openat(parent, base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything after the private folder exists: the temporary file, its
// content and attributes, and the rename into place.
int fill_and_rename(int parent, const char *base, int folder, const Piece *pieces, size_t count,
                    int attr_fd) {
  int temp = openat(folder, kTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (temp < 0) return errno;
  int err = write_all(temp, pieces, count);
  if (err == 0) {
    int own = attr_fd < 0 ? open_destination(parent, base) : -1;
    err = copy_attributes(attr_fd < 0 ? own : attr_fd, temp);
    if (own >= 0) close(own);
  }
  if (err == 0 && fsync(temp) != 0) err = errno;
  if (int close_err = close_checked(temp); err == 0) err = close_err;
  if (err == 0 && renameat(folder, kTempName, parent, base) != 0) err = errno;
  if (err != 0) {
    unlinkat(folder, kTempName, 0);
    return err;
  }
  // The rename is done; the folder's own flush only hastens it to disk.
  fsync(parent);
  return 0;
}

}  // namespace

int replace_file(int parent, const char *base, const Piece *pieces, size_t count, int attr_fd) {
  if (*base == '\0' || std::strchr(base, '/') != nullptr || std::strcmp(base, ".") == 0 ||
      std::strcmp(base, "..") == 0) {
    return EISDIR;
  }
  char name[kFolderNameSize];
  int folder = -1;
  if (int err = make_private_folder(parent, name, &folder)) return err;
  int err = fill_and_rename(parent, base, folder, pieces, count, attr_fd);
  remove_private_folder(parent, name, folder);
  close(folder);
  return err;
}

int open_in_folder(int parent, const char *base) {
  return openat(parent, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace zum_files
