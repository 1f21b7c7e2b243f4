// The output writers: converters that write one character in the output code.
#pragma once

int write_jis(int hi, int lo);
int write_euc(int hi, int lo);
int write_sjis(int hi, int lo);
