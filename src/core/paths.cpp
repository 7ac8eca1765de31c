#include "core/paths.h"

#include <cstring>
#include <string>

#include "core/module_state.h"
#include "core/text.h"

namespace davora {

namespace {
constexpr int kExtensionLength = 5;  // what CurrentExtension keeps of a name's
}  // namespace

const char16_t *TakeName(ModuleState &state, NameArg name) {
    if (name.wide != nullptr) {
        return BoundedLength(name.wide, kLongPathCapacity) < kLongPathCapacity ? name.wide : nullptr;
    }
    if (name.ansi == nullptr || std::strlen(name.ansi) >= kPathCapacity) return nullptr;
    return state.os.ansiToWide(name.ansi, state.AnsiNameWide, kPathCapacity) != 0 ? state.AnsiNameWide : nullptr;
}

NameParts SplitName(const char16_t *name, Separators separators) {
    NameParts parts;
    size_t lastDot = std::u16string::npos;
    size_t at = 0;
    for (; name[at] != 0; ++at) {
        char16_t c = name[at];
        bool separator = c == '\\' || (separators == Separators::Any && (c == '/' || (c == ':' && at == 1)));
        if (separator) {
            parts.folderEnd = at + 1;
            lastDot = std::u16string::npos;
        } else if (c == '.') {
            lastDot = at;
        }
    }
    parts.end = at;
    parts.extensionStart = lastDot == std::u16string::npos ? at : lastDot;
    return parts;
}

namespace {

// name[0, cut) + insert + name[resume, end) into out.
bool Rebuild(const char16_t *name, size_t cut, const char *insert, size_t resume, const NameParts &parts,
             char16_t (&out)[kLongPathCapacity]) {
    std::u16string built(name, cut);
    built += WidenAscii(insert);
    built.append(name + resume, parts.end - resume);
    return JoinText(out, built.c_str());
}

}  // namespace

bool ReplaceBaseName(const char16_t *name, const NameParts &parts, const char *stem,
                     char16_t (&out)[kLongPathCapacity]) {
    return Rebuild(name, parts.folderEnd, stem, parts.extensionStart, parts, out);
}

bool InsertBeforeExtension(const char16_t *name, const NameParts &parts, const char *insert,
                           char16_t (&out)[kLongPathCapacity]) {
    return Rebuild(name, parts.extensionStart, insert, parts.extensionStart, parts, out);
}

void SetCurrentExtension(ModuleState &state, const char16_t *fileName) {
    const char16_t *dot = nullptr;
    for (const char16_t *at = fileName; *at != 0; ++at) {
        if (*at == '.') dot = at;
    }
    const char16_t *extension = dot ? dot + 1 : u"";
    int length = 0;
    for (; length < kExtensionLength && extension[length] != 0; ++length) {
        char16_t c = extension[length];
        // The table's extensions are ASCII: any other character matches none of them.
        char ascii = c < 0x80 ? static_cast<char>(c) : '?';
        state.CurrentExtension[length] = (ascii >= 'A' && ascii <= 'Z') ? static_cast<char>(ascii - 'A' + 'a') : ascii;
    }
    state.CurrentExtension[length] = '\0';
}

bool IsFullPath(const char16_t *path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 path[2] == '\\';
    bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

}  // namespace davora
