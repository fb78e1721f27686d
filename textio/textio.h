// The text layer: buffered text files and the console (textfile.h), reading tokens (tokens.h),
// number text (numberformat.h), text built in memory (textbuffer.h), run-time errors
// (runerror.h) and arithmetic faults (faults.h).
#pragma once

#include "textio/faults.h"
#include "textio/numberformat.h"
#include "textio/runerror.h"
#include "textio/textbuffer.h"
#include "textio/textfile.h"
#include "textio/tokens.h"
