// The two ways the command line writes files: an output named by a path,
// and a file rewritten in place. Both walk the path (walk_path.h) and write
// through the folder walked, in as many pieces as the caller converts.
#pragma once

#include <cstddef>

#include "file_error.h"
#include "replace_file.h"
#include "walk_path.h"

namespace zum_files {

// An output under way: a replacement of a regular file (or of a name that
// does not exist), or a pipe or a device written to directly.
struct Output {
  int folder = -1;  // the folder walked to (owned)
  Replacement replacement;
  int direct = -1;  // the pipe or device, or -1
};

// Opens the output named by `path`. An existing regular file, or a name
// that does not exist, is replaced whole (replace_file.h), a file with more
// than one link only when `split_links`. Anything else that exists there (a
// pipe, a device) is opened once through the folder with
// O_WRONLY|O_NOFOLLOW|O_NOCTTY and written to, after fstat on that
// descriptor shows what it is. A link at `path` is followed under the rule
// of link_rule.h; one that leads nowhere is a kDangling.
bool open_output(const char *path, bool split_links, Output *out, FileError *error);

// Appends `pieces` to the output.
bool write_output_pieces(Output *out, const Piece *pieces, size_t count, FileError *error);

// Completes the output: a replacement is committed (a pipe or device is
// just closed). The output is over either way.
bool finish_output(Output *out, FileError *error);

// Ends the output: a file being replaced is left as it was.
void abort_output(Output *out);

// Opens the file at `path` for an in-place rewrite: the folder it is in
// (place) and a descriptor reading it, never through a link that the walk
// did not allow. The caller owns both descriptors.
bool open_for_rewrite(const char *path, Place *place, int *fd, FileError *error);

}  // namespace zum_files
