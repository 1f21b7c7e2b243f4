// The option string of a conversion call.
#pragma once

#include <cstddef>

// Applies the option letters of opts[0, len) to the settings of conv_state.
// Unknown letters and malformed arguments are skipped without a report.
void apply_options(const unsigned char *opts, size_t len);
