// The checks made after the dialogue, before any file is touched: the file names, the scratch
// file, and the lock that keeps two runs from sharing one scratch file.
#pragma once

#include <string>

#include "driver/interactive.h"
#include "textio/textfile.h"

// The scratch file of a run with LD output, in the working directory.
constexpr const char* kTempName = "tempo";

// Refuses (exit status 1, one line on standard error) output names that would destroy data:
// an output that is "tempo", the input or another output, and an input that is "tempo" when the
// scratch file will be written; then names that hold a NUL byte, which would reach another file.
void checkFileNames(const InteractiveRun& run);

// Refuses (exit status 1) a scratch file that is a symbolic link, not a plain file, or a plain file
// with other hard links: writing it would reach some other file.
void checkScratchFile();
// The refusal for what openWriteOwnFile found at the scratch file's name.
[[noreturn]] void refuseScratchFile(OwnFile found);

// Takes the lock on the scratch file of the working directory, held until the process ends, or
// refuses (exit status 1) when another run holds it.  The lock is on the directory itself, so no
// file is created for it.
void lockScratchFile();
// Gives the lock back (for an in-process harness that runs the program again).
void releaseScratchLock();

// True when the two names denote the same file: the same device and inode where both exist,
// otherwise the same absolute normalised path (dangling links followed).
bool sameFile(const std::string& a, const std::string& b);

// The file a name will reach when it is created: dangling symbolic links are followed to the name
// they point at, and the existing part of the path is resolved.
std::string creationTarget(const std::string& name);
