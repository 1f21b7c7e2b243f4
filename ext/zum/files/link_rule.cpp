// See link_rule.h.
#include "link_rule.h"

namespace zum_files {

bool others_can_write(const struct stat &folder, uid_t caller) {
  if (folder.st_mode & (S_IWGRP | S_IWOTH)) return true;
  // Mode 0755 owned by uid 1000 gives true for caller 1001, false for caller 1000.
  return (folder.st_mode & S_IWUSR) && folder.st_uid != caller && folder.st_uid != 0;
}

bool may_follow(const struct stat &folder, const struct stat &link, uid_t caller) {
  // The link's owner matters only past this point, in a folder others can write.
  if (!others_can_write(folder, caller)) return true;
  if (link.st_uid == caller) return true;
  return link.st_uid == 0 && folder.st_uid == 0;
}

}  // namespace zum_files
