// The console dialogue: four yes/no questions, the significance level and the file names.
#pragma once

#include <initializer_list>
#include <string>

#include "driver/interactive.h"

// Writes each question line, reads the first character of the typed line and discards the rest.
// True exactly when that character is Y or y.  `ended`, when given, is set to true when standard
// input had ended before the answer (and left as it is otherwise).
bool askYesNo(std::initializer_list<const char*> lines, bool* ended = nullptr);

// Writes the prompt without a line end and reads a name of at most 15 characters; `ended` as above.
std::string askFileName(const char* prompt, bool* ended = nullptr);

// Asks every question in order and fills the run options and the file names.
void runDialogue(InteractiveRun& run);
