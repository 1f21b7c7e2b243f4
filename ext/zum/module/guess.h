// Code guessing over plain bytes.
#pragma once

#include <cstddef>

// Results, equal to the module constants.
constexpr int kGuessUnknown = 0;
constexpr int kGuessJis = 1;
constexpr int kGuessEuc = 2;
constexpr int kGuessSjis = 3;
constexpr int kGuessBinary = 4;

// One forward pass; the first deciding byte wins, kGuessUnknown when none does.
int guess_code(const unsigned char *p, size_t n);
