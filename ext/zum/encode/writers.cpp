// The writer of each output code.
#include "writers.h"

// Sets the code and its writer together; a value outside the three cases would keep the previous
// writer.
void select_output(ConvState &s, OutputCode code) {
  s.output_code = code;
  switch (code) {
    case OutputCode::kJis: s.output_converter = write_jis; break;
    case OutputCode::kEuc: s.output_converter = write_euc; break;
    case OutputCode::kSjis: s.output_converter = write_sjis; break;
  }
}
