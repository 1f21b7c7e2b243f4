// Replacing a file whole, safely in a folder that others may write to.
//
// The new content goes into a file created in a private folder made beside
// the destination for this one call; the file is opened once, filled,
// given the old file's owner, mode and extended attributes and flushed
// through that one descriptor, then renamed into place through directory
// descriptors. No name in the shared folder is ever followed, reopened,
// chmod'ed or renamed, so nobody who can write the folder can make the
// caller write or change any other file. On any error the destination is
// left as it was and nothing is left behind.
#pragma once

#include <cstddef>

namespace zum_files {

// One stretch of the new content.
struct Piece {
  const unsigned char *data;
  size_t len;
};

// Replaces the entry `base` (a plain name, no '/') of the folder open as
// `parent` with a regular file holding the concatenation of `pieces`.
//
// `attr_fd`, when not -1, is a descriptor of the file whose owner, group,
// mode and extended attributes (ACLs included) the new file takes, as far as
// the caller is permitted to set them; a set-user-ID or set-group-ID bit is
// dropped when the owner cannot be kept. With -1 the regular file named `base` lends
// them if it is a regular file there now; otherwise the new file has mode
// 0666 less the umask.
//
// Returns 0, or the errno value of the step that failed.
int replace_file(int parent, const char *base, const Piece *pieces, size_t count, int attr_fd);

// Opens the entry `base` of the folder `parent` for reading, never through a
// symbolic link, without waiting on a pipe or a device. Returns the
// descriptor, or -1 with errno set.
int open_in_folder(int parent, const char *base);

}  // namespace zum_files
