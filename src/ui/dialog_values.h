// The values the option and information dialogs show and take, apart from any window:
// the JPEG scroll bar's step, the TIFF buttons' compression codes, the metafile size
// check and the information dialog's five texts.  The dialog procedures only move
// these between controls and the module state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/module_state.h"

namespace davora {

// --- JPEG quality scroll bar ---------------------------------------------------

// The scroll codes of WM_HSCROLL (SB_LINELEFT ... SB_ENDSCROLL).
enum ScrollCode : uint32_t {
    kScrollLineLeft = 0,
    kScrollLineRight = 1,
    kScrollPageLeft = 2,
    kScrollPageRight = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollLeft = 6,
    kScrollRight = 7,
};

struct ScrollMove {
    int32_t position;  // clamped to the bar's range; the new JpegQuality
    bool movesBar;     // false while the thumb is dragged: only the number follows it
};

// The position after one scroll event on a bar with range minimum..maximum now at
// `position`; `thumb` is the high word of wParam.  A page is one step.
ScrollMove ScrollStep(uint32_t code, uint32_t thumb, int32_t minimum, int32_t maximum, int32_t position);

constexpr int32_t kJpegQualityMaximum = 99;

// --- TIFF compression ----------------------------------------------------------

// The TIFF plug-in's code for the scheme of radio button `buttonId`; none for other ids.
std::optional<int32_t> TiffCodeOfButton(int buttonId);
// The button to check for `code`: the "no compression" button for codes not offered.
int TiffButtonOfCode(int32_t code);

// --- Metafile size -------------------------------------------------------------

constexpr uint32_t kMetafileDefaultWidth = 600;
constexpr uint32_t kMetafileDefaultHeight = 480;

// True for 1..1024.  `value` is what the edit box reads as an unsigned number (0 for
// an empty box or text); it is judged as the signed number it stands for.
bool IsMetafileSize(uint32_t value);

// --- File information ----------------------------------------------------------

struct FileInfoTexts {
    std::string imageSize;     // "640 x 480"
    std::string bitsPerPixel;  // "24"
    std::string rawSize;       // "900 KBYTE": the uncompressed size, rounded up
    std::string fileSize;      // "44 KBYTE"
    std::string ratio;         // "1 :  20.45"
};

// The information dialog's texts for `info`.  Sizes are computed in 64 bits, so that
// images of 2 GiB and more show their real size.  The ratio is the uncompressed
// kilobytes over the file's kilobytes (0 for an empty file), kept in single precision
// and shown as "1 :", two spaces and the ratio rounded to two decimals, its integer
// part at least two characters wide ("1 :   3.00"); the hundredths are held in 64
// bits, so ratios from 327.675 on show as they are.
FileInfoTexts DescribeFileInfo(const FileInfoRecord &info);

}  // namespace davora
