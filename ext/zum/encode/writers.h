// The output writers: converters that write one character in the output code.
#pragma once

#include "conv_state.h"

int write_jis(ConvState &s, int hi, int lo);
int write_euc(ConvState &s, int hi, int lo);
int write_sjis(ConvState &s, int hi, int lo);

// Makes code the output code: output_code and its writer in output_converter.
void select_output(ConvState &s, OutputCode code);
