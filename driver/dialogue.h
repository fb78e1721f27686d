// The console dialogue: four yes/no questions, the significance level and the file names.
#pragma once

#include <initializer_list>
#include <string>

#include "driver/interactive.h"

// Writes each question line, reads the first character of the typed line and discards the rest.
// True exactly when that character is Y or y.
bool askYesNo(std::initializer_list<const char*> lines);

// Writes the prompt without a line end and reads a name of at most 15 characters.
std::string askFileName(const char* prompt);

// Asks every question in order and fills the run options and the file names.
void runDialogue(InteractiveRun& run);
