// What went wrong while reading or replacing a file, for the message the
// caller writes: a system error of a named step, or a refusal of zum's own.
#pragma once

#include <cstddef>

namespace zum_files {

enum class Refusal {
  kNone,         // a system call failed: see err and step
  kLinkRefused,  // a link in a folder others can write, not the caller's
  kDangling,     // the output is a link that leads nowhere
  kHardLinks,    // a file with more than one name, which replacing would split
  kKeepsChanging // the entry kept turning into something else while it was opened
};

// The step of a system error. kFolder is making the private folder (the
// step that fails where the folder is not writable); kWrite covers writing
// the data and flushing it: the failures of a full disk or a size limit.
enum class Step { kOther, kFolder, kWrite, kAttribute, kFlags, kRename };

struct FileError {
  Refusal refusal = Refusal::kNone;
  int err = 0;                 // errno value when refusal is kNone
  Step step = Step::kOther;
  char attribute[256] = "";    // the extended attribute of a kAttribute step
  size_t links = 0;            // the link count of kHardLinks

  bool failed() const { return refusal != Refusal::kNone || err != 0; }
  // Records a system error of `step` and returns false, for `return fail(...)`.
  bool fail(int e, Step s = Step::kOther) {
    err = e;
    step = s;
    return false;
  }
};

}  // namespace zum_files
