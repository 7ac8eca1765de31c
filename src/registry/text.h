// Bounded text helpers for the fixed-size buffers of the module state.  Every copy
// into a fixed buffer goes through these: a text that would not fit is not built,
// and the caller fails cleanly instead of overrunning or silently truncating a path.
#pragma once

#include <cstddef>

namespace davora {

// dst = a + b (b may be null).  False, and dst emptied, when it would not fit.
bool JoinText(char *dst, size_t capacity, const char *a, const char *b = nullptr);

template <size_t N>
bool JoinText(char (&dst)[N], const char *a, const char *b = nullptr) {
    return JoinText(dst, N, a, b);
}

// ASCII comparison without regard to case, as lstrcmpiA does for the table's texts.
bool EqualNoCase(const char *a, const char *b);

// A file name a host passed that the fixed buffers can hold: not null and shorter than
// 260 characters.  Entry points test it before they record anything.
bool IsUsableFileName(const char *name);

// True for "X:\..." and "\\server\...": a path that names one place on its own.
bool IsFullPath(const char *path);

}  // namespace davora
