// Ruby binding of the grammar of JIS escape sequences (jis_escape_calls.cpp).
#pragma once

#include <ruby.h>

// Defines the private ZUM::JIS_DESIGNATIONS and ZUM::JIS_ASCII_SETS under
// module zum.
void define_jis_escape_calls(VALUE zum);
