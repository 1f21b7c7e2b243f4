// The binding of the option-letter grammar (option_letters.h), which the
// command line and ZUM.convert's checks read.
#pragma once

#include <ruby.h>

// Defines under module zum the private ZUM.option_letters(run) ->
// [[letter, argument], ...], the letters of the String run (what follows a
// '-') in order, argument "" for a letter without one and nil for a byte
// that is no letter; and the frozen private constant ZUM::OPTION_GRAMMAR,
// {finals: {"i" => [...], "o" => [...], "m" => [...]}, fold_widths: 1..8191}.
void define_option_letters(VALUE zum);
