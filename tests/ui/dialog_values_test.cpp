// The dialogs' values: the JPEG scroll step, the TIFF codes, the metafile size check
// and the information dialog's texts.
#include "ui/dialog_values.h"

#include <gtest/gtest.h>

namespace davora::testing {
namespace {

// A line or page step moves by one from the given position, and the result is then held within the
// range: 99 plus one stays 99, and a stale 150 comes back as 99. Codes that name no movement keep
// the position but still report movesBar as true; only the drag code reports false.
TEST(ScrollStep, MovesClampsAndLeavesTheBarAloneWhileTheThumbIsDragged) {
    struct Row {
        const char *name;
        uint32_t code, thumb;
        int32_t position, expected;
        bool movesBar;
    } rows[] = {
        {"line left", kScrollLineLeft, 0, 10, 9, true},
        {"line right", kScrollLineRight, 0, 10, 11, true},
        {"page left is one step", kScrollPageLeft, 0, 10, 9, true},
        {"page right is one step", kScrollPageRight, 0, 10, 11, true},
        {"thumb released", kScrollThumbPosition, 40, 10, 40, true},
        {"thumb dragged", kScrollThumbTrack, 40, 10, 40, false},
        {"to the left end", kScrollLeft, 0, 10, 0, true},
        {"to the right end", kScrollRight, 0, 10, 99, true},
        {"end of scrolling", 8, 77, 10, 10, true},
        {"unknown code", 42, 77, 10, 10, true},
        {"line left at the minimum", kScrollLineLeft, 0, 0, 0, true},
        {"line right at the maximum", kScrollLineRight, 0, 99, 99, true},
        {"thumb beyond the maximum", kScrollThumbTrack, 0xFFFF, 10, 99, false},
        {"position beyond the range", kScrollPageRight, 0, 150, 99, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The thumb value counts just for the two thumb codes; the rows with codes 8 and 42 pass
        // 77 to show that it is otherwise ignored.
        ScrollMove move = ScrollStep(row.code, row.thumb, 0, kJpegQualityMaximum, row.position);
        EXPECT_EQ(move.position, row.expected);
        EXPECT_EQ(move.movesBar, row.movesBar);
    }
}

TEST(TiffCodes, EachButtonHasItsPluginCodeAndBack) {
    // The pairs must be unique on both sides, since each is checked in both directions. 20206 is a
    // hole in the button numbers, so a button's code cannot be had by subtraction.
    const std::pair<int, int32_t> schemes[] = {{20201, 0}, {20202, 16}, {20203, 9}, {20204, 17},
                                               {20205, 7}, {20207, 8},  {20208, 10}};
    for (const auto &[button, code] : schemes) {
        SCOPED_TRACE(button);
        EXPECT_EQ(TiffCodeOfButton(button), code);
        EXPECT_EQ(TiffButtonOfCode(code), button);
    }
    for (int notAScheme : {20106, 20107, 20200, 20206, 20209}) EXPECT_EQ(TiffCodeOfButton(notAScheme), std::nullopt);
    // An unknown code falls back to 20201, the button that stands for code 0, so a dialog can
    // still show a choice.
    for (int32_t unknown : {1, 5, -1, 0x7FFFFFFF}) EXPECT_EQ(TiffButtonOfCode(unknown), 20201) << unknown;
}

TEST(MetafileSize, AcceptsOneToTenTwentyFour) {
    // 0 is also what an empty box or text reads as.
    const std::pair<uint32_t, bool> rows[] = {{0, false},   {1, true},           {600, true},
                                              {1024, true}, {1025, false},       {0x7FFFFFFFu, false},
                                              {0xFFFFFFFFu, false}, {0x80000001u, false}};
    // The argument is unsigned, so -1 arrives as 0xFFFFFFFF and is refused as too large.
    // 0x80000001 has 1 in its low 16 bits and would pass a check that looked only at those.
    for (const auto &[value, accepted] : rows) EXPECT_EQ(IsMetafileSize(value), accepted) << value;
}

// Sizes are shown in whole KBYTE with a started one counted in full, and the ratio is taken from
// those rounded figures. 640 x 480 at 24 bits is 921600 bytes, or 900 KBYTE; 45000 bytes show as
// 44; 900 / 44 gives 20.45, where the bytes themselves would give 20.48.
TEST(FileInfo, ShowsSizesAndTheirRatio) {
    struct Row {
        const char *name;
        FileInfoRecord info;
        const char *imageSize, *bits, *raw, *file, *ratio;
    } rows[] = {
        {"nothing read yet", {0, 0, 0, 0}, "0 x 0", "0", "0 KBYTE", "0 KBYTE", "1 :   0.00"},
        {"a photo", {640, 480, 24, 45000}, "640 x 480", "24", "900 KBYTE", "44 KBYTE", "1 :  20.45"},
        {"ratio 3", {1024, 1, 24, 1000}, "1024 x 1", "24", "3 KBYTE", "1 KBYTE", "1 :   3.00"},
        {"rows padded to 4 bytes", {3, 2, 1, 1}, "3 x 2", "1", "1 KBYTE", "1 KBYTE", "1 :   1.00"},
        {"the largest ratio 16-bit hundredths hold", {1, 8388352, 32, 102400}, "1 x 8388352", "32",
         "32767 KBYTE", "100 KBYTE", "1 :  327.67"},
        {"327.68: beyond 16-bit hundredths", {8192, 1024, 32, 102400}, "8192 x 1024", "32", "32768 KBYTE",
         "100 KBYTE", "1 :  327.68"},
        {"a large ratio", {8192, 1024, 32, 1}, "8192 x 1024", "32", "32768 KBYTE", "1 KBYTE", "1 :  32768.00"},
        {"beyond 2 GiB uncompressed", {50000, 50000, 24, 0x7FFFFFFF}, "50000 x 50000", "24", "7324219 KBYTE",
         "2097152 KBYTE", "1 :   3.49"},
        {"sizes beyond 64 bits", {0x7FFFFFFF, 0x7FFFFFFF, 32, 1}, "2147483647 x 2147483647", "32",
         "9007199254740991 KBYTE", "1 KBYTE", "1 :  9007199254740992.00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FileInfoTexts texts = DescribeFileInfo(row.info);
        EXPECT_EQ(texts.imageSize, row.imageSize);
        EXPECT_EQ(texts.bitsPerPixel, row.bits);
        EXPECT_EQ(texts.rawSize, row.raw);
        EXPECT_EQ(texts.fileSize, row.file);
        // Two blanks follow the colon and the whole part is padded to two characters, so 3.00 has
        // three blanks before it and 327.67 has two. A file size of 0 gives 0.00 instead of a
        // division.
        EXPECT_EQ(texts.ratio, row.ratio);
    }
}

}  // namespace
}  // namespace davora::testing
