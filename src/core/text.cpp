#include "core/text.h"

#include <cstring>

namespace davora {

namespace {

// A unit of `b` as a unit of the destination: ASCII and UTF-16 units as they are.
char16_t Widened(char c) { return static_cast<unsigned char>(c); }
char16_t Widened(char16_t c) { return c; }

// dst = a + b; `a` may be dst itself (JoinText(out, out, name)).
template <typename Char, typename B>
bool Join(Char *dst, size_t capacity, const Char *a, const B *b) {
    size_t lengthA = std::char_traits<Char>::length(a);
    size_t lengthB = b ? std::char_traits<B>::length(b) : 0;
    if (capacity == 0) return false;
    if (lengthA + lengthB >= capacity) {
        dst[0] = 0;
        return false;
    }
    std::memmove(dst, a, lengthA * sizeof(Char));
    for (size_t i = 0; i < lengthB; ++i) dst[lengthA + i] = static_cast<Char>(Widened(b[i]));
    dst[lengthA + lengthB] = 0;
    return true;
}

char16_t LowerAscii(char16_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c - 'A' + 'a') : c; }

template <typename A>
bool EqualAsciiNoCase(const A *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(Widened(*a)) != LowerAscii(Widened(*b))) return false;
    }
    return *a == 0 && *b == 0;
}

}  // namespace

bool JoinText(char *dst, size_t capacity, const char *a, const char *b) { return Join(dst, capacity, a, b); }
bool JoinText(char16_t *dst, size_t capacity, const char16_t *a, const char16_t *b) {
    return Join(dst, capacity, a, b);
}
bool JoinText(char16_t *dst, size_t capacity, const char16_t *a, const char *asciiB) {
    return Join(dst, capacity, a, asciiB);
}

size_t BoundedLength(const char16_t *text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

bool EqualNoCase(const char *a, const char *b) { return EqualAsciiNoCase(a, b); }
bool EqualNoCase(const char16_t *a, const char *ascii) { return EqualAsciiNoCase(a, ascii); }

std::u16string WidenAscii(const char *ascii) {
    std::u16string wide;
    for (; *ascii; ++ascii) wide += Widened(*ascii);
    return wide;
}

}  // namespace davora
