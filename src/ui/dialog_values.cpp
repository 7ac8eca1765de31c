#include "ui/dialog_values.h"

#include <cinttypes>
#include <cstdio>

namespace davora {

ScrollMove ScrollStep(uint32_t code, uint32_t thumb, int32_t minimum, int32_t maximum, int32_t position) {
    int64_t next = position;
    switch (code) {
    case kScrollLineLeft:
    case kScrollPageLeft: next = static_cast<int64_t>(position) - 1; break;
    case kScrollLineRight:
    case kScrollPageRight: next = static_cast<int64_t>(position) + 1; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: next = thumb; break;
    case kScrollLeft: next = minimum; break;
    case kScrollRight: next = maximum; break;
    default: break;
    }
    if (next < minimum) next = minimum;
    if (next > maximum) next = maximum;
    return ScrollMove{static_cast<int32_t>(next), code != kScrollThumbTrack};
}

namespace {

struct TiffScheme {
    int buttonId;
    int32_t code;
};

// The radio buttons 20201..20208 (there is no 20206) and the TIFF plug-in's codes.
constexpr TiffScheme kTiffSchemes[] = {
    {20201, 0}, {20202, 16}, {20203, 9}, {20204, 17}, {20205, 7}, {20207, 8}, {20208, 10},
};

}  // namespace

std::optional<int32_t> TiffCodeOfButton(int buttonId) {
    for (const TiffScheme &scheme : kTiffSchemes) {
        if (scheme.buttonId == buttonId) return scheme.code;
    }
    return std::nullopt;
}

int TiffButtonOfCode(int32_t code) {
    for (const TiffScheme &scheme : kTiffSchemes) {
        if (scheme.code == code) return scheme.buttonId;
    }
    return kTiffSchemes[0].buttonId;
}

bool IsMetafileSize(uint32_t value) {
    int32_t size = static_cast<int32_t>(value);
    return size >= 1 && size <= 1024;
}

namespace {

// Sizes beyond 64 bits stop here, with room left for rounding up to kilobytes.
constexpr int64_t kLargestSize = INT64_MAX - 1023;

int64_t UncompressedSize(const FileInfoRecord &info) {
    int64_t rowBytes = ((static_cast<int64_t>(info.width) * info.bitsPerPixel + 31) / 32) * 4;
    int64_t size = 0;
    if (__builtin_mul_overflow(rowBytes, static_cast<int64_t>(info.height), &size)) {
        size = ((rowBytes < 0) != (info.height < 0)) ? -kLargestSize : kLargestSize;
    }
    return size;
}

int64_t Kilobytes(int64_t bytes) { return (bytes + 1023) / 1024; }

std::string KilobyteText(int64_t bytes) { return std::to_string(Kilobytes(bytes)) + " KBYTE"; }

std::string RatioText(float ratio) {
    int64_t hundredths = static_cast<int64_t>(static_cast<double>(ratio) * 100.0 + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "1 :  %2" PRId64 ".%02" PRId64, hundredths / 100, hundredths % 100);
    return text;
}

}  // namespace

FileInfoTexts DescribeFileInfo(const FileInfoRecord &info) {
    int64_t rawSize = UncompressedSize(info);
    float ratio = 0.0f;
    if (info.fileSize >= 1) {
        double kilobytes = static_cast<double>(Kilobytes(rawSize));
        ratio = static_cast<float>(kilobytes / static_cast<double>(Kilobytes(info.fileSize)));
    }
    FileInfoTexts texts;
    texts.imageSize = std::to_string(info.width) + " x " + std::to_string(info.height);
    texts.bitsPerPixel = std::to_string(info.bitsPerPixel);
    texts.rawSize = KilobyteText(rawSize);
    texts.fileSize = KilobyteText(info.fileSize);
    texts.ratio = RatioText(ratio);
    return texts;
}

}  // namespace davora
