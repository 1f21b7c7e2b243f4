// See walk_path.h. The walk is a loop over a buffer holding what is left of
// the path; a link followed puts its target in front of the rest, so no
// recursion, and at most kMaxLinks of them.
#include "walk_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link_rule.h"

namespace zum_files {
namespace {

// What is left to walk: a malloc'd string and the position reached in it.
// No destructors here (see replace_file.cpp): freed by hand.
struct Rest {
  char *text = nullptr;
  size_t at = 0;
};

bool set_text(Rest *rest, const char *front, size_t front_len, const char *back) {
  size_t back_len = std::strlen(back);
  char *text = static_cast<char *>(std::malloc(front_len + 1 + back_len + 1));
  if (text == nullptr) return false;
  std::memcpy(text, front, front_len);
  size_t n = front_len;
  if (back_len > 0) {
    text[n++] = '/';
    std::memcpy(text + n, back, back_len);
    n += back_len;
  }
  text[n] = '\0';
  std::free(rest->text);
  rest->text = text;
  rest->at = 0;
  return true;
}

int open_start(const char *path) {
  return openat(AT_FDCWD, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder the caller gets: readable where it may be read, since some
// uses (listing it, flushing it) need that.
int final_folder(int walked) {
  int fd = openat(walked, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return walked;
  close(walked);
  return fd;
}

// `entry` is the link just opened (O_PATH|O_NOFOLLOW) in the folder `cur`;
// puts its target in front of `after` in `rest` when the rule allows.
bool follow_link(int *cur, int entry, const struct stat &link, const char *after, Rest *rest, int *links,
                 FileError *error) {
  struct stat folder;
  if (fstat(*cur, &folder) != 0) return error->fail(errno);
  if (!may_follow(folder, link, geteuid())) {
    error->refusal = Refusal::kLinkRefused;
    return false;
  }
  if (++*links > kMaxLinks) return error->fail(ELOOP);
  char target[PATH_MAX];
  // Read through the descriptor: the link whose owner was just checked.
  ssize_t n = readlinkat(entry, "", target, sizeof target);
  if (n < 0) return error->fail(errno);
  if (static_cast<size_t>(n) >= sizeof target) return error->fail(ENAMETOOLONG);
  if (n == 0) return error->fail(ENOENT);
  char *old = rest->text;
  rest->text = nullptr;
  bool ok = set_text(rest, target, static_cast<size_t>(n), after);
  std::free(old);
  if (!ok) return error->fail(ENOMEM);
  if (target[0] == '/') {
    int root = open_start("/");
    if (root < 0) return error->fail(errno);
    close(*cur);
    *cur = root;
  }
  return true;
}

}  // namespace

bool walk_path(const char *path, bool follow_last, Place *place, FileError *error) {
  if (*path == '\0') return error->fail(ENOENT);
  Rest rest;
  if (!set_text(&rest, path, std::strlen(path), "")) return error->fail(ENOMEM);
  int cur = open_start(path);
  if (cur < 0) {
    std::free(rest.text);
    return error->fail(errno);
  }
  int links = 0;
  bool through_link = false;
  bool ok = false;
  for (;;) {
    const char *text = rest.text;
    size_t at = rest.at;
    while (text[at] == '/') at++;
    if (text[at] == '\0') {
      error->fail(EISDIR);
      break;
    }
    size_t start = at;
    while (text[at] != '\0' && text[at] != '/') at++;
    size_t len = at - start;
    if (len > NAME_MAX) {
      error->fail(ENAMETOOLONG);
      break;
    }
    char name[NAME_MAX + 1];
    std::memcpy(name, text + start, len);
    name[len] = '\0';
    size_t next = at;
    while (text[next] == '/') next++;
    bool dot = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    bool last = text[at] == '\0' && !dot;
    rest.at = next;

    int entry = openat(cur, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) {
      if (last && errno == ENOENT) {
        place->via_link = through_link;
        std::memcpy(place->base, name, len + 1);
        ok = true;
        break;
      }
      error->fail(errno);
      break;
    }
    struct stat st;
    if (fstat(entry, &st) != 0) {
      error->fail(errno);
      close(entry);
      break;
    }
    if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
      bool followed = follow_link(&cur, entry, st, text + next, &rest, &links, error);
      close(entry);
      if (!followed) break;
      if (last) through_link = true;
      continue;
    }
    if (last) {
      close(entry);
      place->via_link = through_link;
      std::memcpy(place->base, name, len + 1);
      ok = true;
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(entry);
      error->fail(ENOTDIR);
      break;
    }
    close(cur);
    cur = entry;
  }
  std::free(rest.text);
  if (!ok) {
    close(cur);
    return false;
  }
  place->folder = final_folder(cur);
  return true;
}

}  // namespace zum_files
