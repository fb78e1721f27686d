// Reading text files: integers, reals, characters, bounded strings and line skips.
//
// A blank is any byte 0..32.  A byte 26 ends the input for every read, as does the physical end;
// a line ends with LF, CR or CR LF.  Numbers are tokens of at most 255 bytes between blanks; a
// token that is not a number is the invalid-number run-time error (106) naming the file and line.
#pragma once

#include <cstdint>
#include <string>

#include "textio/textfile.h"

// One integer token (32 bits).  At the end of the input: 0, without failure.
int32_t readInt(TextFile& f);
// One real token.  The end of the input after blanks gives 0; in every other case a missing
// token fails (and on the console the end of the input always does).
long double readReal(TextFile& f);
// The next byte, whatever it is; byte 26 at the physical end.
char readChar(TextFile& f);
// The rest of the current line, at most maxLength characters; the line end is not consumed.
std::string readString(TextFile& f, int maxLength);
// Moves past the end of the current line.
void skipLine(TextFile& f);
// True when no byte is left or a byte 26 is next.
bool atEnd(TextFile& f);

// Passes over the blanks of the current line (not its line end) and tells whether nothing else
// stands before the line end, a byte 26 or the end of the input.  A non-blank byte is not consumed.
bool lineRestIsBlank(TextFile& f);
