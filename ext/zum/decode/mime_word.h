// Recognition of a MIME encoded-word after a '=' in plain text.
#pragma once

// Called right after the loop read '='. On success the preamble
// =?charset?B? (or ?Q?) is consumed and mime_state set, so the next byte comes
// from the MIME reader; otherwise the bytes read pass on unchanged.
void begin_encoded_word();
