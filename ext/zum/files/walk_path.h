// Finding the folder a path names an entry of, one component at a time.
//
// Every folder on the way is opened through the one before it with
// O_NOFOLLOW, so the folder finally written is the folder walked: a
// component swapped for a link while the walk runs is seen as a link, on
// its own descriptor, and followed only under the rule of link_rule.h.
#pragma once

#include <climits>

#include "file_error.h"

namespace zum_files {

// Where a path leads: an open folder and the name of an entry in it, which
// need not exist. `folder` is open for reading where the caller may read
// the folder, otherwise O_PATH (enough for the *at calls).
struct Place {
  int folder = -1;
  char base[NAME_MAX + 1] = "";
  bool via_link = false;  // the last component was reached through a link
};

// The most links one walk follows, as the kernel's own limit.
constexpr int kMaxLinks = 40;

// Walks `path` from the current folder (or from / when it is absolute).
// Links among the folders on the way, and the last component itself when
// `follow_last`, are followed where may_follow allows; a link it does not
// allow is a kLinkRefused. A path whose last component is a folder ("dir/",
// ".", "/") is EISDIR. On success the caller owns place->folder.
bool walk_path(const char *path, bool follow_last, Place *place, FileError *error);

}  // namespace zum_files
