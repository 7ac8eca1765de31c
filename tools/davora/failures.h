// What went wrong, said once on standard error, with the exit code it gives.
#pragma once

#include <string>

#include "commands.h"
#include "files.h"

// Says "davora: <message>" on standard error, the bar cleared first; gives `code`.
int Fail(int code, const std::string &message);

// ": <meaning> (library error N)" in the library's own words, or `otherwise` when the
// library gave no code.
std::string Reason(Host &host, int32_t code, const std::string &otherwise);

// A save of a `bits`-deep image into `output` that failed, said with why: stopped, a
// plug-in that does not load, or the library's code and the exit code it gives.
int SaveFailure(Host &host, const std::string &extension, const FileName &output, uint16_t bits);

// A read of `input` that failed: for memory when the library (or the plug-in) says so,
// beyond a limit the host was given, else for what `problem` says and the code the
// library gives.
int ReadFailure(Host &host, const FileName &input, const std::string &problem);

// "davora: note: <output>: <what>", and "davora: warning: <what>", each said once a run.
void Note(const FileName &output, const std::string &what);
void Warn(const std::string &what);
