#include "registry/text.h"

#include <cstring>

namespace davora {

bool JoinText(char *dst, size_t capacity, const char *a, const char *b) {
    size_t lengthA = std::strlen(a);
    size_t lengthB = b ? std::strlen(b) : 0;
    if (capacity == 0) return false;
    if (lengthA + lengthB >= capacity) {
        dst[0] = '\0';
        return false;
    }
    std::memmove(dst, a, lengthA);
    if (lengthB) std::memmove(dst + lengthA, b, lengthB);
    dst[lengthA + lengthB] = '\0';
    return true;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    return *a == *b;
}

bool IsUsableFileName(const char *name) { return name != nullptr && std::strlen(name) < 260; }

bool IsFullPath(const char *path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 path[2] == '\\';
    bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

}  // namespace davora
