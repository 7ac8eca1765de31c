// The one place file names are taken apart: folder, base name and extension, and the
// names of the temporary files a save writes beside its target.  ANSI names are split
// by character, never by byte: in the double-byte code pages of Japanese, Chinese and
// Korean hosts (932, 936, 949, 950) a character's second byte may be 0x5C, the
// backslash, and is never taken for a separator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace davora {

// The bytes that begin a two-byte character in the process's ANSI code page.
class LeadBytes {
  public:
    LeadBytes() = default;  // a single-byte code page: none
    explicit LeadBytes(Os &os);
    bool starts(char c) const { return lead_[static_cast<uint8_t>(c)]; }

  private:
    std::array<bool, 256> lead_{};
};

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

NameParts SplitName(const char *name, Separators separators, const LeadBytes &lead);

// The name part of `path` (after its last backslash), or the whole text without one.
const char *FileNamePart(const char *path, const LeadBytes &lead);

// `name`'s folder, then `stem`, then `name`'s extension ("C:\d\x.jpg", "vyk#1#2!" ->
// "C:\d\vyk#1#2!.jpg").  False, `out` emptied, when it does not fit.
bool ReplaceBaseName(const char *name, const NameParts &parts, const char *stem, char (&out)[kPathCapacity]);
// `name` with `insert` just before its extension ("C:\d\x.jpg", "7" -> "C:\d\x7.jpg").
bool InsertBeforeExtension(const char *name, const NameParts &parts, const char *insert, char (&out)[kPathCapacity]);

}  // namespace davora
