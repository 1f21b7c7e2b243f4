// See replace_file.h. POSIX and Linux calls only: no host, no C++ I/O.
#include "replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zum_files {
namespace {

int open_destination(int parent, const char *base);

// The temporary file's name inside the private folder: nobody else can
// enter that folder, so one fixed name serves.
constexpr char kTempName[] = "new";

// A folder name nobody can have prepared: 64 random bits. Another process
// that wins the race for the name is detected, and a fresh name tried.
constexpr int kFolderTries = 16;

// Closes a descriptor on every way out of a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the error a close can carry (delayed write
  // errors of network file systems).
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A growable byte buffer for attribute names and values.
struct Buffer {
  char *data = nullptr;
  size_t cap = 0;
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { std::free(data); }
  bool reserve(size_t n) {
    if (n <= cap) return true;
    char *p = static_cast<char *>(std::realloc(data, n));
    if (p == nullptr) return false;
    data = p;
    cap = n;
    return true;
  }
};

int random_folder_name(std::string *name) {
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
  char text[2 * sizeof bytes + 1];
  for (size_t i = 0; i < sizeof bytes; i++) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  *name = std::string(".zum-") + text;
  return 0;
}

// Removes the private folder, but only if the name still leads to it.
void remove_private_folder(int parent, const std::string &name, int folder) {
  struct stat mine, named;
  if (fstat(folder, &mine) != 0) return;
  if (fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return;
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Makes the private folder in `parent` and opens it. The descriptor is
// trusted only after fstat shows a folder owned by this process's user that
// no one else may enter: a name swapped for a link fails O_NOFOLLOW, a
// folder someone else made fails the owner check.
int make_private_folder(int parent, std::string *name, Fd *folder) {
  for (int attempt = 0; attempt < kFolderTries; attempt++) {
    if (int err = random_folder_name(name)) return err;
    if (mkdirat(parent, name->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int fd = openat(parent, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return errno;
    }
    folder->reset(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
      folder->reset();
      continue;
    }
    // A umask may have taken bits from 0700; no bit for others was ever set.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
      int err = errno;
      remove_private_folder(parent, *name, fd);
      folder->reset();
      return err;
    }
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
  // Plain malloc'd buffers: a standard container's template code would be
  // exported from the shared object with default visibility.
  Buffer names;
  ssize_t names_len;
  for (;;) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0 || !names.reserve(static_cast<size_t>(size))) return;
    names_len = flistxattr(from, names.data, names.cap);
    if (names_len >= 0) break;
    if (errno != ERANGE) return;  // grown meanwhile: ask again
  }
  Buffer value;
  for (ssize_t at = 0; at < names_len;) {
    const char *name = names.data + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0 || !value.reserve(static_cast<size_t>(size) + 1)) continue;
    size = fgetxattr(from, name, value.data, value.cap);
    if (size < 0) continue;
    fsetxattr(to, name, value.data, static_cast<size_t>(size), 0);
  }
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
    // Keep the group where that is allowed; a set-ID bit must not come to
    // stand for someone it did not stand for before.
    if (fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
    mode &= ~static_cast<mode_t>(S_ISUID);
    struct stat now;
    if (fstat(to, &now) != 0) return errno;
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
  Fd temp(openat(folder, kTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (temp.get() < 0) return errno;
  int err = write_all(temp.get(), pieces, count);
  if (err == 0) {
    Fd own(attr_fd < 0 ? open_destination(parent, base) : -1);
    err = copy_attributes(attr_fd < 0 ? own.get() : attr_fd, temp.get());
  }
  if (err == 0 && fsync(temp.get()) != 0) err = errno;
  if (int close_err = temp.close_checked(); err == 0) err = close_err;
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
  std::string name;
  Fd folder;
  if (int err = make_private_folder(parent, &name, &folder)) return err;
  int err = fill_and_rename(parent, base, folder.get(), pieces, count, attr_fd);
  remove_private_folder(parent, name, folder.get());
  return err;
}

int open_in_folder(int parent, const char *base) {
  return openat(parent, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace zum_files
