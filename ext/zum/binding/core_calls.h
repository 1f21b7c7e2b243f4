// Ruby binding of the core behind ZUM.zum (core_calls.cpp).
#pragma once

#include <ruby.h>

// Defines ZUM.zum, ZUM.guess and the code constants under module zum, and
// the command line's private zum_lean under its module native (ZUM::Native).
void define_core_calls(VALUE zum, VALUE native);
