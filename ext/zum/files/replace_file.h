// Replacing a file whole, safely in a folder that others may write to.
//
// The new content goes into a file created in a private folder made beside
// the destination for this one call; the file is opened once, filled,
// given the old file's owner, flags, extended attributes and mode and
// flushed through that one descriptor, then renamed into place through
// directory descriptors. No name in the shared folder is ever followed,
// reopened, chmod'ed or renamed, so nobody who can write the folder can make
// the caller write or change any other file. On any error the destination
// is left as it was and nothing is left behind.
//
// A run killed meanwhile leaves its private folder (".zum-" and 16 hex
// digits, mode 0700, holding the partial "new"). Each live run holds a lock
// on its folder; remove_stale_folders removes the caller's own folders that
// no run holds.
#pragma once

#include <cstddef>

#include "file_error.h"

namespace zum_files {

// One stretch of the new content.
struct Piece {
  const unsigned char *data;
  size_t len;
};

// A replacement under way: the private folder and the new file in it,
// written in as many pieces as the caller has. Owns its descriptors until
// commit_replacement or abort_replacement.
struct Replacement {
  int parent = -1;              // the destination's folder (not owned)
  char base[256] = "";          // the destination's name in it
  char folder_name[24] = "";    // the private folder's name in `parent`
  int folder = -1;              // the private folder
  int temp = -1;                // the new file
  int from = -1;                // what lends the attributes, or -1
  bool owns_from = false;       // `from` was opened here
};

// Starts replacing the entry `base` (a plain name, no '/') of the folder
// open as `parent`.
//
// `attr_fd`, when not -1, is a descriptor of the file whose owner, group,
// flags, extended attributes (ACLs included) and mode the new file takes;
// a set-user-ID or set-group-ID bit is dropped when the owner cannot be
// kept, and an attribute or flag that cannot be set is an error. The new
// file has no ACL but the one it copies: one the folder's default ACL would
// give it is taken off. With -1 the regular file named `base` lends them if
// there is one now; otherwise the new file is made as any new file in that
// folder (mode 0666 less the umask, the folder's default ACL). The
// descriptor must stay open until the replacement ends.
bool start_replacement(int parent, const char *base, int attr_fd, Replacement *r, FileError *error);

// Appends `pieces` to the new file.
bool write_replacement(Replacement *r, const Piece *pieces, size_t count, FileError *error);

// Gives the new file its attributes, flushes it and renames it into place.
// The replacement is over either way; on failure the destination is as it
// was and nothing is left.
bool commit_replacement(Replacement *r, FileError *error);

// Ends a replacement without touching the destination.
void abort_replacement(Replacement *r);

// The three steps at once: `base` replaced by the concatenation of `pieces`.
bool replace_file(int parent, const char *base, const Piece *pieces, size_t count, int attr_fd, FileError *error);

// Removes the private folders in `parent` that a killed run of this user
// left behind (see above). Quietly does nothing where it cannot.
void remove_stale_folders(int parent);

// Opens the entry `base` of the folder `parent` for reading, never through a
// symbolic link, without waiting on a pipe or a device. Returns the
// descriptor, or -1 with errno set.
int open_in_folder(int parent, const char *base);

// Writes every piece to `fd`; 0 or the errno of the write that failed.
int write_all(int fd, const Piece *pieces, size_t count);

}  // namespace zum_files
