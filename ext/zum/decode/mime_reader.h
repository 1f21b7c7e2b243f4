// The MIME decoding reader: B (base64) and Q text, read byte by byte.
#pragma once

struct ConvState;

// The next decoded byte (0-255), or -1 when the source is exhausted.
int mime_read_byte(ConvState &s);

// Puts c back; it is the next byte mime_read_byte returns.
void mime_push_back(ConvState &s, int c);

// The 6-bit value of a B-encoding character (c > 0x20), before masking.
int base64_value(int c);
