// The installed formats as the library lists them, what a file's bytes show it to
// be, and the plug-in files behind each format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

struct Format {
    std::string extension;
    bool canRead = false;
    bool canSave = false;
    bool readOption = false;
    bool saveOption = false;
    uint8_t saveCaps = 0;  // depth and alpha bits, for savable formats beside the library
    std::string description;
};

// A format as the host names it, and the extension the library reads it by.
struct FoundFormat {
    const char *name;
    const char *extension;
};

constexpr uint8_t kCapsAlpha = 0x80;

constexpr uint8_t kCaps8 = 0x04, kCaps24 = 0x08, kCaps32 = 0x10;

// Upper case, for comparing with the library's format table.
std::string Upper(const std::wstring &text);

std::string Extension(const std::wstring &path);

// The installed formats in table order; a savable one's depth byte is the next byte of
// the save list, as the library lists both in the same order.
std::vector<Format> InstalledFormats(Library &library);

// `extension` in upper case.
const Format *FindFormat(const std::vector<Format> &formats, std::string extension);

std::string Depths(uint8_t caps);

// The plug-in file of a format: "vyk", the extension's first three letters, "32.dll",
// but for the extensions that share another's plug-in.
std::wstring PluginFile(const std::string &extension);

// Where the library finds a format's plug-in: beside itself, else in the common
// directory; empty when in neither.
std::wstring PluginPath(Library &library, const std::string &extension);

// Empty when the plug-in loads as the library would load it (or is not where this
// host looks); else why not.
std::string WhyUnusable(const std::wstring &plugin);

// The format a file's bytes name, among those that have a signature; TGA, which has
// none, when none matches.  Only for telling people what was found, and for naming a
// file whose extension the library does not know: reading is the library's.
FoundFormat FormatFound(const std::wstring &path);

bool IsJpeg(const std::string &extension);

uint8_t DepthBit(uint16_t bits);

bool IsTiff(const std::string &extension);

// Whether the format holds more than one image in a file.
bool HoldsPages(const std::string &extension);

// The file version a DLL's version resource gives, "a.b.c.d"; empty when it has none.
std::string FileVersion(const std::wstring &file);

// The output's format, which must be installed and savable; null after saying so.
const Format *SavingFormat(const std::vector<Format> &formats, const std::string &shown, const std::string &extension);
