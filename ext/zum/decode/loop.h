// The conversion loop.
#pragma once

// Runs over the whole input; the caller sends the end marker afterwards.
void convert_loop();
