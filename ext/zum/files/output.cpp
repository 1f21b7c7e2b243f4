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

enum class Opened { kDone, kFailed, kAgain };

Opened fail(FileError *error, int err) {
  error->fail(err);
  return Opened::kFailed;
}

Opened refuse(FileError *error, Refusal refusal) {
  error->refusal = refusal;
  return Opened::kFailed;
}

// What open_output does with one walk's result: start the replacement or
// open the pipe or device; kAgain to walk again.
Opened open_at_place(const Place &place, bool split_links, Output *out, FileError *error) {
  int entry = openat(place.folder, place.base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    if (errno != ENOENT) return fail(error, errno);
    if (place.via_link) return refuse(error, Refusal::kDangling);
    return start_replacement(place.folder, place.base, -1, &out->replacement, error) ? Opened::kDone
                                                                                      : Opened::kFailed;
  }
  struct stat st;
  int stat_err = fstat(entry, &st) == 0 ? 0 : errno;
  close(entry);
  if (stat_err != 0) return fail(error, stat_err);
  if (S_ISLNK(st.st_mode)) return Opened::kAgain;  // swapped in after the walk
  if (S_ISDIR(st.st_mode)) return fail(error, EISDIR);
  if (S_ISREG(st.st_mode)) {
    if (st.st_nlink > 1 && !split_links) {
      error->links = st.st_nlink;
      return refuse(error, Refusal::kHardLinks);
    }
    return start_replacement(place.folder, place.base, -1, &out->replacement, error) ? Opened::kDone
                                                                                      : Opened::kFailed;
  }
  // A pipe or a device: written to, never replaced. Opened without O_CREAT
  // or O_TRUNC, so whatever the name leads to by now is not harmed by the
  // open; fstat on the descriptor says whether to write.
  int fd = openat(place.folder, place.base, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return changed_under_us(errno) ? Opened::kAgain : fail(error, errno);
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return fail(error, err);
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    close(fd);
    return S_ISREG(st.st_mode) ? Opened::kAgain : fail(error, EISDIR);  // a regular file now: replaced
  }
  out->direct = fd;
  return Opened::kDone;
}

}  // namespace

bool open_output(const char *path, bool split_links, Output *out, FileError *error) {
  *out = Output();
  for (int i = 0; i < kTries; i++) {
    Place place;
    if (!walk_path(path, true, &place, error)) return false;
    if (i == 0) remove_stale_folders(place.folder);
    Opened opened = open_at_place(place, split_links, out, error);
    if (opened == Opened::kDone) {
      out->folder = place.folder;
      return true;
    }
    close(place.folder);
    if (opened == Opened::kFailed) return false;
  }
  error->refusal = Refusal::kKeepsChanging;
  return false;
}

bool write_output_pieces(Output *out, const Piece *pieces, size_t count, FileError *error) {
  if (out->direct < 0) return write_replacement(&out->replacement, pieces, count, error);
  if (int err = write_all(out->direct, pieces, count)) return error->fail(err, Step::kWrite);
  return true;
}

bool finish_output(Output *out, FileError *error) {
  bool ok;
  if (out->direct >= 0) {
    ok = close(out->direct) == 0 || error->fail(errno, Step::kWrite);
    out->direct = -1;
  } else {
    ok = commit_replacement(&out->replacement, error);
  }
  abort_output(out);
  return ok;
}

void abort_output(Output *out) {
  if (out->direct >= 0) close(out->direct);
  abort_replacement(&out->replacement);
  if (out->folder >= 0) close(out->folder);
  out->direct = out->folder = -1;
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
