// See output.h.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zum_files {
namespace {

// An entry that turns into a link between the walk and the open is walked
// again, this many times at most.
constexpr int kTries = 8;

// A name that became a link between the walk and the open is seen as
// ELOOP (O_NOFOLLOW), one that went away as ENOENT: walk again.
bool changed_under_us(int err) {
  return err == ELOOP || err == ENOENT;
}

// What write_output does with one walk's result. Returns true when done
// (error set or not); false to walk again.
bool write_to_place(const Place &place, const Piece *pieces, size_t count, bool split_links, bool *ok,
                    FileError *error) {
  int entry = openat(place.folder, place.base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    if (errno != ENOENT) return !(*ok = error->fail(errno));
    if (place.via_link) {
      error->refusal = Refusal::kDangling;
      return !(*ok = false);
    }
    *ok = replace_file(place.folder, place.base, pieces, count, -1, error);
    return true;
  }
  struct stat st;
  int stat_err = fstat(entry, &st) == 0 ? 0 : errno;
  close(entry);
  if (stat_err != 0) return !(*ok = error->fail(stat_err));
  if (S_ISLNK(st.st_mode)) return false;  // swapped in after the walk
  if (S_ISDIR(st.st_mode)) return !(*ok = error->fail(EISDIR));
  if (S_ISREG(st.st_mode)) {
    if (st.st_nlink > 1 && !split_links) {
      error->refusal = Refusal::kHardLinks;
      error->links = st.st_nlink;
      return !(*ok = false);
    }
    *ok = replace_file(place.folder, place.base, pieces, count, -1, error);
    return true;
  }
  // A pipe or a device: written to, never replaced. Opened without O_CREAT
  // or O_TRUNC, so whatever the name leads to by now is not harmed by the
  // open; fstat on the descriptor says whether to write.
  int fd = openat(place.folder, place.base, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (changed_under_us(errno)) return false;
    return !(*ok = error->fail(errno));
  }
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    int err = errno;
    close(fd);
    if (S_ISREG(st.st_mode)) return false;  // a regular file now: replaced on the next walk
    return !(*ok = error->fail(S_ISDIR(st.st_mode) ? EISDIR : err));
  }
  int err = write_all(fd, pieces, count);
  if (close(fd) != 0 && err == 0) err = errno;
  *ok = err == 0 || error->fail(err, Step::kWrite);
  return true;
}

}  // namespace

bool write_output(const char *path, const Piece *pieces, size_t count, bool split_links, FileError *error) {
  for (int i = 0; i < kTries; i++) {
    Place place;
    if (!walk_path(path, true, &place, error)) return false;
    if (i == 0) remove_stale_folders(place.folder);
    bool ok = false;
    bool done = write_to_place(place, pieces, count, split_links, &ok, error);
    close(place.folder);
    if (done) return ok;
  }
  error->refusal = Refusal::kKeepsChanging;
  return false;
}

bool open_for_rewrite(const char *path, Place *place, int *fd, FileError *error) {
  for (int i = 0; i < kTries; i++) {
    if (!walk_path(path, true, place, error)) return false;
    *fd = open_in_folder(place->folder, place->base);
    if (*fd >= 0) return true;
    int err = errno;
    close(place->folder);
    place->folder = -1;
    if (!changed_under_us(err) || i + 1 == kTries) {
      if (err == ELOOP) {
        error->refusal = Refusal::kKeepsChanging;
        return false;
      }
      return error->fail(err);
    }
  }
  return false;
}

}  // namespace zum_files
