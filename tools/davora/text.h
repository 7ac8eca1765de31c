// Text in and out of the console host.  Toward Windows and the library every name is
// UTF-16, so a name outside the ANSI code page (Japanese under code page 1252, Greek
// under 932) arrives whole; toward people the host speaks UTF-8, written as UTF-16 to a
// console and as UTF-8 bytes to a pipe or a file, which is what a shell under Wine reads.
#pragma once

#include <windows.h>

#include <string>

std::wstring Wide(const std::string &utf8);
// A name that is not well-formed UTF-16 (a lone surrogate) shows U+FFFD in its place.
std::string Utf8(const std::wstring &wide);

enum class Stream { Out, Err };

bool IsConsole(Stream stream);

// Best effort, as printf is: text a closed or full stream does not take is lost.
void Write(Stream stream, const std::string &utf8);
void Print(Stream stream, const char *format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
