// See replace_file.h. POSIX and Linux calls only: no host, no C++ I/O.
#include "replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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

// The temporary file's name inside the private folder: nobody else can
// enter that folder, so one fixed name serves.
constexpr char kTempName[] = "new";

// A folder name nobody can have prepared: 64 random bits. Another process
// that wins the race for the name is detected, and a fresh name tried.
constexpr int kFolderTries = 16;

// The access ACL a new file may get from its folder's default ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The inode flags (chattr) a replaced file keeps. Immutable and append-only
// are not among them: a file that has them cannot be replaced at all. The
// others are the file system's own (extents, inline data, encryption).
constexpr unsigned kKeptFlags = FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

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
constexpr size_t kPrefixSize = 5;
constexpr size_t kFolderNameSize = 24;
static_assert(sizeof(Replacement::folder_name) == kFolderNameSize, "the private folder's name fits");

bool is_private_folder_name(const char *name) {
  if (std::strncmp(name, ".zum-", kPrefixSize) != 0 || std::strlen(name) != kPrefixSize + 16) return false;
  for (const char *p = name + kPrefixSize; *p != '\0'; p++) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  return true;
}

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
  std::memcpy(name, ".zum-", kPrefixSize);
  for (size_t i = 0; i < sizeof bytes; i++) {
    name[kPrefixSize + 2 * i] = kHex[bytes[i] >> 4];
    name[kPrefixSize + 1 + 2 * i] = kHex[bytes[i] & 15];
  }
  name[kPrefixSize + 2 * sizeof bytes] = '\0';
  return 0;
}

// True when the entry `name` of `parent` is the folder open as `folder`.
bool name_leads_to(int parent, const char *name, int folder) {
  struct stat mine, named;
  if (fstat(folder, &mine) != 0 || mine.st_nlink == 0) return false;
  if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
}

// Removes the private folder, but only if the name still leads to it.
void remove_private_folder(int parent, const char *name, int folder) {
  unlinkat(folder, kTempName, 0);
  if (name_leads_to(parent, name, folder)) unlinkat(parent, name, AT_REMOVEDIR);
}

// Makes the private folder in `parent`, opens it and takes its lock. The
// descriptor is trusted only after fstat shows a folder owned by this
// process's user that no one else may enter: a name swapped for a link
// fails O_NOFOLLOW, a folder someone else made fails the owner check, and
// one that another run's clean-up took for stale fails the lock or is gone.
bool make_private_folder(int parent, char (&name)[kFolderNameSize], int *folder, FileError *error) {
  for (int attempt = 0; attempt < kFolderTries; attempt++) {
    if (int err = random_folder_name(name)) return error->fail(err);
    if (mkdirat(parent, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      return error->fail(errno, Step::kFolder);
    }
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      return error->fail(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      return error->fail(err);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !name_leads_to(parent, name, fd)) {
      close(fd);
      continue;
    }
    // A umask may have taken bits from 0700; no bit for others was ever set.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
      int err = errno;
      remove_private_folder(parent, name, fd);
      close(fd);
      return error->fail(err);
    }
    *folder = fd;
    return true;
  }
  return error->fail(EEXIST);
}

// Copies the extended attributes of `from` to `to`: POSIX ACLs
// (system.posix_acl_access), user.*, and security.* or trusted.* where the
// caller may read them. Each one is checked: a file that would come out
// without an attribute it had is not made.
bool copy_xattrs(int from, int to, FileError *error) {
  char *names = nullptr;
  size_t names_cap = 0;
  ssize_t names_len = 0;
  for (;;) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return true;  // no attributes on this file system
      return error->fail(errno, Step::kAttribute);
    }
    if (size == 0) return true;
    if (!reserve(&names, &names_cap, static_cast<size_t>(size))) return error->fail(ENOMEM);
    names_len = flistxattr(from, names, names_cap);
    if (names_len >= 0) break;
    if (errno != ERANGE) {  // ERANGE: grown meanwhile, ask again
      std::free(names);
      return error->fail(errno, Step::kAttribute);
    }
  }
  char *value = nullptr;
  size_t value_cap = 0;
  bool ok = true;
  for (ssize_t at = 0; ok && at < names_len;) {
    const char *name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    ssize_t size;
    for (;;) {
      size = fgetxattr(from, name, nullptr, 0);
      if (size >= 0 && !reserve(&value, &value_cap, static_cast<size_t>(size) + 1)) {
        size = -1;
        errno = ENOMEM;
      }
      if (size >= 0) size = fgetxattr(from, name, value, value_cap);
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0 && errno == ENODATA) continue;  // removed meanwhile
    if (size < 0 || fsetxattr(to, name, value, static_cast<size_t>(size), 0) != 0) {
      ok = error->fail(errno, Step::kAttribute);
      std::strncpy(error->attribute, name, sizeof error->attribute - 1);
    }
  }
  std::free(value);
  std::free(names);
  return ok;
}

// Gives `to` the flags of `from` that a replaced file keeps.
bool copy_flags(int from, int to, FileError *error) {
  int flags = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &flags) != 0) return true;  // a file system without them
  unsigned kept = static_cast<unsigned>(flags) & kKeptFlags;
  if (kept == 0) return true;
  int now = 0;
  if (ioctl(to, FS_IOC_GETFLAGS, &now) != 0) return error->fail(errno, Step::kFlags);
  int want = static_cast<int>(static_cast<unsigned>(now) | kept);
  if (want != now && ioctl(to, FS_IOC_SETFLAGS, &want) != 0) return error->fail(errno, Step::kFlags);
  return true;
}

// Gives the new file the owner, group, attributes and mode of `from`.
// The access ACL the private folder's default may have put on it goes
// first, so that it has exactly the ACL of `from`, or none.
bool copy_attributes(int from, int to, FileError *error) {
  struct stat st;
  if (fstat(from, &st) != 0) return error->fail(errno);
  mode_t mode = st.st_mode & 07777;
  if (fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    error->fail(errno, Step::kAttribute);
    std::strncpy(error->attribute, kAccessAcl, sizeof error->attribute - 1);
    return false;
  }
  if (fchown(to, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return error->fail(errno);
    // Keep the group where that is allowed. A set-ID bit must not come to
    // stand for someone it did not stand for before: it stays only where
    // its owner or group is the old one.
    // Whether this works shows in the fstat below.
    if (fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) return error->fail(errno);
    struct stat now;
    if (fstat(to, &now) != 0) return error->fail(errno);
    if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  // Attributes after the owner (a change of owner clears file capabilities)
  // and before the mode, which is set exactly last.
  if (!copy_xattrs(from, to, error)) return false;
  return fchmod(to, mode) == 0 || error->fail(errno);
}

// The mode of a new file that nothing lends attributes to.
bool new_file_mode(int to, FileError *error) {
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(to, 0666 & ~mask) == 0 || error->fail(errno);
}

// Opens what lends the attributes when the caller gave nothing: the regular
// file at the destination now, never a link there. -1 when there is none;
// an existing file whose attributes cannot be read is an error.
bool open_destination(int parent, const char *base, int *fd, FileError *error) {
  *fd = open_in_folder(parent, base);
  if (*fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return true;
    return error->fail(errno);
  }
  struct stat st;
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(*fd);
    *fd = -1;
  }
  return true;
}

// Removes one folder of remove_stale_folders if it is stale: this user's,
// and no live run holds its lock.
void remove_if_stale(int parent, const char *name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    remove_private_folder(parent, name, fd);
  }
  close(fd);
}

}  // namespace

bool start_replacement(int parent, const char *base, int attr_fd, Replacement *r, FileError *error) {
  size_t len = std::strlen(base);
  if (len == 0 || len >= sizeof r->base || std::strchr(base, '/') != nullptr || std::strcmp(base, ".") == 0 ||
      std::strcmp(base, "..") == 0) {
    return error->fail(EISDIR);
  }
  *r = Replacement();
  r->parent = parent;
  std::memcpy(r->base, base, len + 1);
  if (attr_fd >= 0) {
    r->from = attr_fd;
  } else {
    if (!open_destination(parent, base, &r->from, error)) return false;
    r->owns_from = r->from >= 0;
  }
  char name[kFolderNameSize];
  if (!make_private_folder(parent, name, &r->folder, error)) {
    abort_replacement(r);
    return false;
  }
  std::memcpy(r->folder_name, name, sizeof r->folder_name);
  r->temp = openat(r->folder, kTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  bool ok = r->temp >= 0 || error->fail(errno);
  // Flags before the data: some (no copy-on-write) take only on an empty file.
  if (ok && r->from >= 0) ok = copy_flags(r->from, r->temp, error);
  if (!ok) abort_replacement(r);
  return ok;
}

bool write_replacement(Replacement *r, const Piece *pieces, size_t count, FileError *error) {
  if (r->temp < 0) return error->fail(EBADF);
  if (int err = write_all(r->temp, pieces, count)) return error->fail(err, Step::kWrite);
  return true;
}

bool commit_replacement(Replacement *r, FileError *error) {
  if (r->temp < 0) return error->fail(EBADF);
  bool ok = r->from >= 0 ? copy_attributes(r->from, r->temp, error) : new_file_mode(r->temp, error);
  if (ok && fsync(r->temp) != 0) ok = error->fail(errno, Step::kWrite);
  int close_err = close_checked(r->temp);
  r->temp = -1;
  if (ok && close_err != 0) ok = error->fail(close_err, Step::kWrite);
  if (ok && renameat(r->folder, kTempName, r->parent, r->base) != 0) ok = error->fail(errno, Step::kRename);
  // The rename is done; the folder's own flush only hastens it to disk.
  if (ok) fsync(r->parent);
  abort_replacement(r);
  return ok;
}

void abort_replacement(Replacement *r) {
  if (r->temp >= 0) close(r->temp);
  if (r->folder >= 0) {
    remove_private_folder(r->parent, r->folder_name, r->folder);
    close(r->folder);
  }
  if (r->owns_from) close(r->from);
  r->temp = r->folder = r->from = -1;
  r->owns_from = false;
}

bool replace_file(int parent, const char *base, const Piece *pieces, size_t count, int attr_fd, FileError *error) {
  Replacement r;
  if (!start_replacement(parent, base, attr_fd, &r, error)) return false;
  if (!write_replacement(&r, pieces, count, error)) {
    abort_replacement(&r);
    return false;
  }
  return commit_replacement(&r, error);
}

void remove_stale_folders(int parent) {
  int fd = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  // Names first, removal after: removing while reading may skip entries.
  char (*stale)[kFolderNameSize] = nullptr;
  size_t count = 0, cap = 0;
  while (struct dirent *entry = readdir(dir)) {
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    if (!is_private_folder_name(entry->d_name)) continue;
    if (count == cap) {
      size_t grown = cap == 0 ? 8 : cap * 2;
      void *p = std::realloc(stale, grown * kFolderNameSize);
      if (p == nullptr) break;
      stale = static_cast<char (*)[kFolderNameSize]>(p);
      cap = grown;
    }
    std::memcpy(stale[count++], entry->d_name, kFolderNameSize);
  }
  for (size_t i = 0; i < count; i++) remove_if_stale(dirfd(dir), stale[i]);
  std::free(stale);
  closedir(dir);
}

int open_in_folder(int parent, const char *base) {
  return openat(parent, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

}  // namespace zum_files
