// The binding of code detection (detect_calls.cpp), which ZUM.convert's
// common call (quick_convert.cpp) asks when the text names no code it can use.
#pragma once

#include <ruby.h>

// Defines ZUM::Detection's native methods under module zum.
void define_detection(VALUE zum);

// The Symbol of the code (:jis, :euc, :sjis, :cp932, :utf8) to convert the
// String text from when its tag says nothing usable, decided on the strength
// of its first part (zum_detect::likely_code): a conversion in that code
// that reads the whole text without error is the one ZUM.convert makes after
// ZUM::Detection.code. *skip gets the bytes of a leading byte order mark,
// which that conversion leaves out. Qnil when only the whole rule can tell.
VALUE likely_code_symbol(VALUE text, long *skip);

// True when the String text holds an ESC byte (which a designation starts).
bool holds_escape(VALUE text);
