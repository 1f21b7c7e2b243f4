// Each thread's buffer for the results of its conversions of middle size.
//
// A result written into fresh memory of the worst-case size and cut down
// afterwards takes a page fault for every 4 KiB it fills, which between
// 64 KiB and a few MiB costs as much as the conversion (larger results get
// huge pages: huge_result.h). Written into this buffer, which is already
// there and in the cache, the result is then made at its exact size. The
// buffer grows to the largest size asked for, up to kThreadBufferBytes, and
// is kept until the thread ends. Host-free: no interpreter lock is needed,
// each thread has its own.
#pragma once

#include <cstddef>

// The largest buffer lent: a worst-case result of a 1 MiB source.
constexpr size_t kThreadBufferBytes = (size_t{5} << 20) + 64;

// This thread's buffer, of at least `bytes` bytes, lent to the caller until
// give_back_thread_buffer; null when bytes exceeds kThreadBufferBytes, when
// the buffer is lent already (a conversion started from within one, by a
// signal handler say), or when there is no memory for it.
unsigned char *borrow_thread_buffer(size_t bytes);

// Ends the loan of `buffer` (as borrow_thread_buffer gave it; null: nothing
// to do). Its bytes stay as they are until the thread borrows it again.
void give_back_thread_buffer(unsigned char *buffer);
