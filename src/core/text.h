// Bounded text helpers for the fixed-size buffers of the module state.  Every copy
// into a fixed buffer goes through these: a text that would not fit is not built,
// and the caller fails cleanly instead of overrunning or silently truncating a path.
// Paths are UTF-16; the format table's texts (plug-in names, extensions) are ASCII and
// join onto a path as they are.
#pragma once

#include <cstddef>
#include <string>

namespace davora {

// dst = a + b (b may be null).  False, and dst emptied, when it would not fit.
bool JoinText(char *dst, size_t capacity, const char *a, const char *b = nullptr);
bool JoinText(char16_t *dst, size_t capacity, const char16_t *a, const char16_t *b = nullptr);
bool JoinText(char16_t *dst, size_t capacity, const char16_t *a, const char *asciiB);

template <typename Char, size_t N, typename... Texts>
bool JoinText(Char (&dst)[N], const Texts *...texts) {
    return JoinText(dst, N, texts...);
}

// The units before the terminator, at most `limit` looked at: `limit` for a text at
// least that long (a hostile name without its terminator nearby is never read past).
size_t BoundedLength(const char16_t *text, size_t limit);

// ASCII comparison without regard to case, as lstrcmpiA does for the table's texts.
bool EqualNoCase(const char *a, const char *b);
bool EqualNoCase(const char16_t *a, const char *ascii);

// ASCII text widened unit by unit, for the observer of reports.
std::u16string WidenAscii(const char *ascii);

}  // namespace davora
