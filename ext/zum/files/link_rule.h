// Which symbolic links a run may follow.
//
// A folder that someone other than the caller and root can write is a place
// where that someone can plant a link, or swap a name for one, while the
// caller runs. Such a link is followed only where the kernel itself would
// follow it in a sticky world-writable folder (/tmp), and then more
// strictly: the link must be the caller's own, or root's in a folder that
// root owns. A link that someone else made in such a folder is refused,
// whoever owns the folder, since following it would let that someone
// choose which file the caller writes.
#pragma once

#include <sys/stat.h>

namespace zum_files {

// True when a user other than `caller` and root may add or rename entries in
// the folder described by `folder` (its mode and owner; with a POSIX ACL the
// group bits are the ACL's mask, so a named user or group granted write
// shows there too). Group write counts always: who else is in the group is
// not the folder's to say.
bool others_can_write(const struct stat &folder, uid_t caller);

// True when the link described by `link`, found in the folder `folder`, may
// be followed by `caller`.
bool may_follow(const struct stat &folder, const struct stat &link, uid_t caller);

}  // namespace zum_files
