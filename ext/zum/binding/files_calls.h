// Ruby binding of the file helpers of the command line (files_calls.cpp).
#pragma once

#include <ruby.h>

// Defines the file helpers and ZUM::Native::FileError under module native
// (ZUM::Native).
void zum_define_file_helpers(VALUE native);
