// The option string of a conversion call.
#pragma once

#include <cstddef>

struct ConvState;

// Applies the option letters of opts[0, len) to the settings of s.
// Unknown letters and malformed arguments are skipped without a report.
void apply_options(ConvState &s, const unsigned char *opts, size_t len);
