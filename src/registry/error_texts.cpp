#include "registry/error_texts.h"

#include <algorithm>

namespace davora {

namespace {

struct CodeText {
    int32_t code;
    const char *text;
};

// include/davora.h lists the same codes with who gives them.
constexpr CodeText kTexts[] = {
    {0, "no failure was recorded"},
    {1, "the image could not be reached in memory (no buffer or header, or its lock failed)"},
    {2, "the plug-in failed without giving a reason"},
    {3, "the output file could not be created, or the old file could not be replaced"},
    {4, "no installed plug-in serves this format, depth or read"},
    {5, "the input file could not be opened"},
    {8, "the format cannot hold an image of this depth"},
    {20, "the file is not of the plug-in's format"},
    {21, "the file is a variant of its format that the plug-in does not read"},
    {22, "the file is damaged or ends too early"},
    {23, "the system could not read the file"},
    {24, "the system could not write the file"},
    {25, "the image buffer is unreachable, of a kind not taken, or too small"},
    {26, "there is not enough memory for the image"},
    {27, "the work was stopped by the host"},
    {28, "the format does not save this image (its depth or size)"},
    {29, "the plug-in was given pixels to save before a header"},
    {30, "an argument is missing, or the file has no such page"},
    {31, "an unexpected failure happened inside the plug-in"},
    {32, "the EPS file has no preview, the only picture the plug-in reads of it"},
    {33, "the image is beyond a limit set with AllSetLimits"},
    {34, "the page cannot be given without a renderer"},
};

template <typename Char>
int32_t CopyText(int32_t code, Char *buffer, int32_t size) {
    const std::string text = ErrorText(code);
    if (buffer != nullptr && size > 0) {
        size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
        std::copy_n(text.begin(), count, buffer);
        buffer[count] = 0;
    }
    return static_cast<int32_t>(text.size());
}

}  // namespace

std::string ErrorText(int32_t code) {
    for (const CodeText &entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    return "unknown error " + std::to_string(code);
}

int32_t AllGetErrorText(int32_t code, char *buffer, int32_t size) { return CopyText(code, buffer, size); }

int32_t AllGetErrorTextW(int32_t code, char16_t *buffer, int32_t size) { return CopyText(code, buffer, size); }

}  // namespace davora
