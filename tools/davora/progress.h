// The progress of the operation under way: a bar redrawn on standard error (or the
// library's own window), its state one value for the callbacks the library calls.
#pragma once

#include "commands.h"

// Clears the bar's line, so the next message starts on a clean one.
void EraseBar();

WaitingCallback Progress(Host &host);

// Whether the library's progress window asked to stop.
bool StoppedFromWindow();
