// Ruby binding of the file helpers of the command line (ZUM::Native,
// private, mixed into ZUM::CLI): writing an output, opening a file for an
// in-place rewrite and replacing it. A failure raises
// ZUM::Native::FileError, whose readers say what the command reports.
#include "files_calls.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "output.h"
#include "replace_file.h"
#include "walk_path.h"

namespace {

VALUE file_error_class;

VALUE refusal_symbol(zum_files::Refusal refusal) {
  using zum_files::Refusal;
  switch (refusal) {
    case Refusal::kLinkRefused: return ID2SYM(rb_intern("link_refused"));
    case Refusal::kDangling: return ID2SYM(rb_intern("dangling"));
    case Refusal::kHardLinks: return ID2SYM(rb_intern("hard_links"));
    case Refusal::kKeepsChanging: return ID2SYM(rb_intern("keeps_changing"));
    case Refusal::kNone: break;
  }
  return Qnil;
}

VALUE step_symbol(zum_files::Step step) {
  using zum_files::Step;
  switch (step) {
    case Step::kFolder: return ID2SYM(rb_intern("folder"));
    case Step::kWrite: return ID2SYM(rb_intern("write"));
    case Step::kAttribute: return ID2SYM(rb_intern("attribute"));
    case Step::kFlags: return ID2SYM(rb_intern("flags"));
    case Step::kRename: return ID2SYM(rb_intern("rename"));
    case Step::kOther: break;
  }
  return ID2SYM(rb_intern("other"));
}

// Raises the FileError of `error`; its message is the system's text of the
// errno, or the refusal's name.
[[noreturn]] void raise_file_error(const zum_files::FileError &error) {
  VALUE refusal = refusal_symbol(error.refusal);
  VALUE message = NIL_P(refusal) ? rb_str_new_cstr(strerror(error.err)) : rb_sym2str(refusal);
  VALUE exc = rb_exc_new_str(file_error_class, message);
  rb_ivar_set(exc, rb_intern("@refusal"), refusal);
  rb_ivar_set(exc, rb_intern("@errno"), NIL_P(refusal) ? INT2NUM(error.err) : Qnil);
  rb_ivar_set(exc, rb_intern("@step"), step_symbol(error.step));
  rb_ivar_set(exc, rb_intern("@attribute"), error.attribute[0] ? rb_str_new_cstr(error.attribute) : Qnil);
  rb_ivar_set(exc, rb_intern("@links"), SIZET2NUM(error.links));
  rb_exc_raise(exc);
}

// Checks that `pieces` is an Array of Strings and returns its length.
long piece_count(VALUE pieces) {
  Check_Type(pieces, T_ARRAY);
  long count = RARRAY_LEN(pieces);
  for (long i = 0; i < count; i++) Check_Type(RARRAY_AREF(pieces, i), T_STRING);
  return count;
}

// The Strings of `pieces` as Pieces. No Ruby code may run while they are in
// use, so that the strings and their bytes stay put.
void fill_pieces(VALUE pieces, zum_files::Piece *parts, long count) {
  for (long i = 0; i < count; i++) {
    VALUE str = RARRAY_AREF(pieces, i);
    parts[i] = {reinterpret_cast<const unsigned char *>(RSTRING_PTR(str)), static_cast<size_t>(RSTRING_LEN(str))};
  }
}

// replace_file(folder_fd, name, pieces, attr_fd): writes the Strings of the
// Array `pieces` as the new content of the entry `name` of the open folder
// `folder_fd` (see replace_file.h); attr_fd is an Integer descriptor lending
// owner, flags, attributes and mode, or nil.
VALUE files_replace(VALUE self, VALUE folder_fd, VALUE name, VALUE pieces, VALUE attr_fd) {
  int folder = NUM2INT(folder_fd);
  const char *base = StringValueCStr(name);
  int fd = NIL_P(attr_fd) ? -1 : NUM2INT(attr_fd);
  long count = piece_count(pieces);
  VALUE store;
  zum_files::Piece *parts = ALLOCV_N(zum_files::Piece, store, count);
  fill_pieces(pieces, parts, count);
  zum_files::FileError error;
  bool ok = zum_files::replace_file(folder, base, parts, static_cast<size_t>(count), fd, &error);
  ALLOCV_END(store);
  RB_GC_GUARD(pieces);
  if (!ok) raise_file_error(error);
  return Qnil;
}

// ---- ZUM::Native::Output: an output written in pieces (output.h)

void output_free(void *ptr) {
  auto *out = static_cast<zum_files::Output *>(ptr);
  zum_files::abort_output(out);  // never finished: the destination stays as it was
  ruby_xfree(out);
}

size_t output_size(const void *) {
  return sizeof(zum_files::Output);
}

const rb_data_type_t output_type = {
    "ZUM::Native::Output",
    {nullptr, output_free, output_size, nullptr, {nullptr}},
    nullptr,
    nullptr,
    RUBY_TYPED_FREE_IMMEDIATELY,
};

VALUE output_class;

zum_files::Output *output_of(VALUE self) {
  return static_cast<zum_files::Output *>(rb_check_typeddata(self, &output_type));
}

// open_output(path, split_links): an Output for the file, pipe or device
// named by `path` (open_output of output.h).
VALUE files_open_output(VALUE self, VALUE path, VALUE split_links) {
  const char *name = StringValueCStr(path);
  auto *out = ZALLOC(zum_files::Output);
  *out = zum_files::Output();
  VALUE obj = TypedData_Wrap_Struct(output_class, &output_type, out);
  zum_files::FileError error;
  if (!zum_files::open_output(name, RTEST(split_links), out, &error)) raise_file_error(error);
  RB_GC_GUARD(path);
  return obj;
}

// start_rewrite(folder_fd, name, attr_fd): an Output replacing the entry
// `name` of the open folder, with the attributes of attr_fd
// (start_replacement of replace_file.h). The folder stays the caller's.
VALUE files_start_rewrite(VALUE self, VALUE folder_fd, VALUE name, VALUE attr_fd) {
  int folder = NUM2INT(folder_fd);
  const char *base = StringValueCStr(name);
  int fd = NUM2INT(attr_fd);
  auto *out = ZALLOC(zum_files::Output);
  *out = zum_files::Output();
  VALUE obj = TypedData_Wrap_Struct(output_class, &output_type, out);
  zum_files::FileError error;
  if (!zum_files::start_replacement(folder, base, fd, &out->replacement, &error)) raise_file_error(error);
  RB_GC_GUARD(name);
  return obj;
}

// output.write(string): appends the bytes; returns their number.
VALUE output_write(VALUE self, VALUE str) {
  zum_files::Output *out = output_of(self);
  StringValue(str);
  zum_files::Piece piece = {reinterpret_cast<const unsigned char *>(RSTRING_PTR(str)),
                            static_cast<size_t>(RSTRING_LEN(str))};
  zum_files::FileError error;
  bool ok = zum_files::write_output_pieces(out, &piece, 1, &error);
  RB_GC_GUARD(str);
  if (!ok) {
    zum_files::abort_output(out);
    raise_file_error(error);
  }
  return LONG2NUM(RSTRING_LEN(str));
}

// output.finish: the file replaced (or the pipe closed).
VALUE output_finish(VALUE self) {
  zum_files::FileError error;
  if (!zum_files::finish_output(output_of(self), &error)) raise_file_error(error);
  return Qnil;
}

// output.replacing?: true for a file being replaced, false for a pipe or a
// device written to directly.
VALUE output_replacing(VALUE self) {
  return output_of(self)->direct < 0 ? Qtrue : Qfalse;
}

// output.abort: the destination left as it was.
VALUE output_abort(VALUE self) {
  zum_files::abort_output(output_of(self));
  return Qnil;
}

// open_for_rewrite(path): [folder_fd, name, fd], see output.h. The caller
// closes both descriptors.
VALUE files_open_for_rewrite(VALUE self, VALUE path) {
  const char *name = StringValueCStr(path);
  zum_files::Place place;
  int fd = -1;
  zum_files::FileError error;
  if (!zum_files::open_for_rewrite(name, &place, &fd, &error)) raise_file_error(error);
  RB_GC_GUARD(path);
  return rb_ary_new_from_args(3, INT2NUM(place.folder), rb_str_new_cstr(place.base), INT2NUM(fd));
}

// remove_stale_folders(folder_fd): see replace_file.h.
VALUE files_remove_stale(VALUE self, VALUE folder_fd) {
  zum_files::remove_stale_folders(NUM2INT(folder_fd));
  return Qnil;
}

// pipe_without_reader?(fd): true when `fd` is a pipe whose reading end is
// closed everywhere, so that a write could only fail (poll says POLLERR).
VALUE files_pipe_without_reader(VALUE self, VALUE fd) {
  struct pollfd p = {NUM2INT(fd), POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) ? Qtrue : Qfalse;
}

}  // namespace

void zum_define_file_helpers(VALUE native) {
  file_error_class = rb_define_class_under(native, "FileError", rb_eStandardError);
  rb_gc_register_mark_object(file_error_class);
  static const char *const kReaders[] = {"refusal", "errno", "step", "attribute", "links"};
  for (const char *reader : kReaders) rb_define_attr(file_error_class, reader, 1, 0);
  rb_define_private_method(native, "replace_file", files_replace, 4);
  output_class = rb_define_class_under(native, "Output", rb_cObject);
  rb_gc_register_mark_object(output_class);
  rb_undef_alloc_func(output_class);
  rb_define_method(output_class, "write", output_write, 1);
  rb_define_method(output_class, "finish", output_finish, 0);
  rb_define_method(output_class, "abort", output_abort, 0);
  rb_define_method(output_class, "replacing?", output_replacing, 0);
  rb_define_private_method(native, "open_output", files_open_output, 2);
  rb_define_private_method(native, "start_rewrite", files_start_rewrite, 3);
  rb_define_private_method(native, "open_for_rewrite", files_open_for_rewrite, 1);
  rb_define_private_method(native, "remove_stale_folders", files_remove_stale, 1);
  rb_define_private_method(native, "pipe_without_reader?", files_pipe_without_reader, 1);
}
