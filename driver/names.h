// The checks of the dialogue's file names, made before any file is touched.
#pragma once

#include <string>

#include "driver/interactive.h"

// The scratch file of a run with LD output, in the working directory.
constexpr const char* kTempName = "tempo";

// Refuses (exit status 1, one line on standard error) output names that would destroy data:
// an output that is "tempo", the input or another output, and an input that is "tempo" when the
// scratch file will be written.
void checkFileNames(const InteractiveRun& run);

// True when the two names denote the same file: the same device and inode where both exist,
// otherwise the same absolute normalised path (dangling links followed).
bool sameFile(const std::string& a, const std::string& b);

// The file a name will reach when it is created: dangling symbolic links are followed to the name
// they point at, and the existing part of the path is resolved.
std::string creationTarget(const std::string& name);
