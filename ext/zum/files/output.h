// The two ways the command line writes files: an output named by a path,
// and a file rewritten in place. Both walk the path (walk_path.h) and write
// through the folder walked.
#pragma once

#include <cstddef>

#include "file_error.h"
#include "replace_file.h"
#include "walk_path.h"

namespace zum_files {

// Writes `pieces` to the output named by `path`. An existing regular file,
// or a name that does not exist, is replaced whole (replace_file); a file
// with more than one link only when `split_links`. Anything else that
// exists there (a pipe, a device) is opened once through the folder with
// O_WRONLY|O_NOFOLLOW|O_NOCTTY and written to, after fstat on that
// descriptor shows what it is. A link at `path` is followed under the rule
// of link_rule.h; one that leads nowhere is a kDangling.
bool write_output(const char *path, const Piece *pieces, size_t count, bool split_links, FileError *error);

// Opens the file at `path` for an in-place rewrite: the folder it is in
// (place) and a descriptor reading it, never through a link that the walk
// did not allow. The caller owns both descriptors.
bool open_for_rewrite(const char *path, Place *place, int *fd, FileError *error);

}  // namespace zum_files
