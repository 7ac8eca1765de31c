// Capability lists, subformats and page reads through the real DLL under Wine.
#include <gtest/gtest.h>

#include <cstring>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

TEST(Queries, CapabilityListsInTableOrderWithTheirDescriptions) {
    Layout layout;
    layout.addPlugin("vyktif32.dll");
    layout.addPlugin("vykjpg32.dll");
    layout.addCommonPlugin("vykpng32.dll");
    layout.load();
    auto readWriteCaps = layout.fn<decltype(&AllGetReadWriteCaps)>("AllGetReadWriteCaps");
    auto saveCaps = layout.fn<decltype(&AllGetSaveCaps)>("AllGetSaveCaps");
    HGLOBAL records = GlobalAlloc(GMEM_MOVEABLE, 21 * 52);
    std::memset(GlobalLock(records), 0xCC, 21 * 52);
    GlobalUnlock(records);
    ASSERT_EQ(readWriteCaps(0, records), 6);
    auto *record = static_cast<FormatCapsRecord *>(GlobalLock(records));
    const char *expected[][2] = {{"JPG", "JPG Files "},   {"JPEG", "JPG Files "}, {"JPE", "JPG Files "},
                                 {"TIF", "TIFF Files "}, {"TIFF", "TIFF Files "}, {"PNG", "PNG Files "}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(record[i].extension, expected[i][0]);
        EXPECT_STREQ(record[i].description, expected[i][1]);
        EXPECT_EQ(static_cast<uint8_t>(record[i].description[std::strlen(expected[i][1]) + 1]), 0xCC);
    }
    GlobalUnlock(records);
    GlobalFree(records);

    HGLOBAL bytes = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 21);
    ASSERT_EQ(saveCaps(0, bytes), 5) << "PNG lies only in the common directory";
    auto *flags = static_cast<uint8_t *>(GlobalLock(bytes));
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 5), (std::vector<uint8_t>{0x2C, 0x2C, 0x2C, 0xBF, 0xBF}));
    GlobalUnlock(bytes);
    GlobalFree(bytes);
}

TEST(Queries, ErrorCodeAfterARefusedSaveAndPageCounts) {
    Layout layout;
    layout.addPlugin("vykjpg32.dll");
    layout.addFile("a.jpg", "accept=vykjpg32.dll;");
    layout.load();
    auto save = layout.fn<decltype(&AllSaveDIBImg)>("AllSaveDIBImg");
    auto errorCode = layout.fn<decltype(&AllGetErrorCode)>("AllGetErrorCode");
    auto imageCount = layout.fn<decltype(&AllGetImageCount)>("AllGetImageCount");
    auto fileName = layout.fn<decltype(&AllGetFileName)>("AllGetFileName");
    BITMAPINFOHEADER info = {40, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> dib(40 + 8 + 16);
    std::memcpy(dib.data(), &info, sizeof info);
    DibBuffer buffer = {0, 0, 0, dib.data()};
    EXPECT_EQ(save((layout.dir() + "one-bit.jpg").c_str(), &buffer, 48, nullptr), 0);
    EXPECT_EQ(errorCode(), 8);
    EXPECT_EQ(imageCount((layout.dir() + "a.jpg").c_str()), 1) << "a plug-in without vykGetImgCount";
    EXPECT_EQ(fileName(), layout.dir() + "a.jpg");
    EXPECT_EQ(errorCode(), 0) << "AllGetImageCount resets the library's code; the plug-in has none";
}

}  // namespace
}  // namespace davora::integration
