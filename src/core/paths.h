// The one place file names enter and are taken apart.  A name reaches the core as the
// export received it (NameArg): a wide name as it is, an ANSI name converted once, with
// the ANSI code page, character by character (in the double-byte code pages of Japanese,
// Chinese and Korean hosts, 932, 936, 949 and 950, a character's second byte may be the
// backslash's 0x5C, and it never becomes a separator).  From there on names are UTF-16,
// where no unit of another character equals '\', '/', ':' or '.'; this unit splits them
// into folder, base name and extension and builds the temporary names of a save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace davora {

struct ModuleState;

// A file name as an export received it.  Implicit from both forms, so one core entry
// point serves an export and its W twin.
struct NameArg {
    NameArg(const char *ansiName) : ansi(ansiName) {}
    NameArg(const char16_t *wideName) : wide(wideName) {}
    NameArg(std::nullptr_t) {}
    const char *ansi = nullptr;
    const char16_t *wide = nullptr;
    bool isNull() const { return ansi == nullptr && wide == nullptr; }
};

// The name in UTF-16, or null for a name the library refuses before it records
// anything: a null pointer, an ANSI name of 260 bytes or more or one the code page
// cannot read, a wide name of more than 32,767 units.  An ANSI name is converted into
// the state's AnsiNameWide, which the next ANSI call overwrites.
const char16_t *TakeName(ModuleState &state, NameArg name);

// What ends a folder: the backslash only (the Windows separator the library's own paths
// use), or any: the backslash, '/' and the colon of a drive ("C:x.bmp").
enum class Separators { Backslash, Any };

struct NameParts {
    size_t folderEnd = 0;       // just past the last separator; 0 without one
    size_t extensionStart = 0;  // the last '.' after folderEnd, or `end` when there is none
    size_t end = 0;             // the name's length
    bool hasFolder() const { return folderEnd > 0; }
    bool hasExtension() const { return extensionStart < end; }
};

NameParts SplitName(const char16_t *name, Separators separators);

// CurrentExtension = text after the last '.' of the whole name, lower case, at most 5
// characters; "" without a dot.
void SetCurrentExtension(ModuleState &state, const char16_t *fileName);

// True for "X:\..." and "\\server\...": a path that names one place on its own.
bool IsFullPath(const char16_t *path);

// `name`'s folder, then `stem`, then `name`'s extension ("C:\d\x.jpg", "vyk#1#2!" ->
// "C:\d\vyk#1#2!.jpg").  False, `out` emptied, when it does not fit.
bool ReplaceBaseName(const char16_t *name, const NameParts &parts, const char *stem,
                     char16_t (&out)[kLongPathCapacity]);
// `name` with `insert` just before its extension ("C:\d\x.jpg", "7" -> "C:\d\x7.jpg").
bool InsertBeforeExtension(const char16_t *name, const NameParts &parts, const char *insert,
                           char16_t (&out)[kLongPathCapacity]);

}  // namespace davora
