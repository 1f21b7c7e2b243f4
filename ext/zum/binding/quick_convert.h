// Ruby binding of ZUM.convert's common call (quick_convert.cpp).
#pragma once

#include <ruby.h>

// Defines the private ZUM.quick_convert under module zum, naming the codes
// as the Hash registry (registry_calls.h) gives them to Ruby.
void define_quick_convert(VALUE zum, VALUE registry);
