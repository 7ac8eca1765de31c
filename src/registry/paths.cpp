#include "registry/paths.h"

#include <cstring>
#include <string>

#include "registry/text.h"

namespace davora {

LeadBytes::LeadBytes(Os &os) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) lead_[byte] = os.isLeadByte(static_cast<uint8_t>(byte));
}

NameParts SplitName(const char *name, Separators separators, const LeadBytes &lead) {
    NameParts parts;
    size_t lastDot = std::string::npos;
    size_t at = 0;
    while (name[at] != '\0') {
        char c = name[at];
        if (lead.starts(c) && name[at + 1] != '\0') {
            at += 2;  // both bytes of one character
            continue;
        }
        bool separator = c == '\\' || (separators == Separators::Any && (c == '/' || (c == ':' && at == 1)));
        if (separator) {
            parts.folderEnd = at + 1;
            lastDot = std::string::npos;
        } else if (c == '.') {
            lastDot = at;
        }
        ++at;
    }
    parts.end = at;
    parts.extensionStart = lastDot == std::string::npos ? at : lastDot;
    return parts;
}

const char *FileNamePart(const char *path, const LeadBytes &lead) {
    return path + SplitName(path, Separators::Backslash, lead).folderEnd;
}

bool ReplaceBaseName(const char *name, const NameParts &parts, const char *stem, char (&out)[kPathCapacity]) {
    std::string built(name, parts.folderEnd);
    built += stem;
    built.append(name + parts.extensionStart, parts.end - parts.extensionStart);
    return JoinText(out, built.c_str());
}

bool InsertBeforeExtension(const char *name, const NameParts &parts, const char *insert, char (&out)[kPathCapacity]) {
    std::string built(name, parts.extensionStart);
    built += insert;
    built.append(name + parts.extensionStart, parts.end - parts.extensionStart);
    return JoinText(out, built.c_str());
}

}  // namespace davora
