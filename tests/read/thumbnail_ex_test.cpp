// The thumbnail hosts show (AllReadThumbnailHandleEx) and the orientation it applies,
// over a plug-in that serves one image and, when it reduces, a reduced image of its
// own: every orientation of an asymmetric image, transparency that must not bleed, the
// minimum asked of the plug-in, a plug-in without the reduced reads, the classic
// sampling turned.  Every Os failure on the way is swept with the other exports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_plugin.h"
#include "read/dib_handles.h"
#include "read/read_entry_points.h"
#include "support/process.h"

namespace davora::testing {
namespace {

constexpr char kImagePath[] = "C:\\PICS\\image.jpg";
constexpr char kPluginPath[] = "C:\\APP\\vykjpg32.dll";
constexpr uint32_t kNearest = 0x1, kKeepAlpha = 0x2, kStoredOrientation = 0x4;

using Bytes = std::vector<uint8_t>;

// A stored image of width x height, opaque, whose pixel (x, y) (from the top) is
// blue 10 * x, green 10 * y, red 7 as BGRA rows bottom row first; served whole as
// both the full image (24-bit) and the reduced one.
TestImage Asymmetric(int32_t width, int32_t height, int32_t orientation) {
    TestImage image;
    image.width = image.reducedWidth = width;
    image.height = image.reducedHeight = height;
    image.bitsPerPixel = 24;
    image.orientation = orientation;
    int32_t stride = (width * 3 + 3) / 4 * 4;
    image.rows.assign(static_cast<size_t>(stride) * height, 0);
    for (int32_t row = 0; row < height; ++row) {
        int32_t y = height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t pixel[4] = {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7, 255};
            image.reducedBgra.insert(image.reducedBgra.end(), pixel, pixel + 4);
            std::memcpy(&image.rows[static_cast<size_t>(row) * stride + 3 * x], pixel, 3);
        }
    }
    return image;
}

struct World {
    Process p;
    explicit World(const TestImage &image, bool reduces = true) {
        TestImage::current() = image;
        p.os.addModule(kPluginPath, ImagePlugin(reduces));
        p.os.addFile(kImagePath, {0xFF, 0xD8});
        p.attach();
    }
    // The block's bytes, freed.
    Bytes take(HGLOBAL block) {
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return {};
        Bytes bytes(p.os.globalSize(block));
        std::memcpy(bytes.data(), p.os.globalLock(block), bytes.size());
        p.os.globalUnlock(block);
        p.os.globalFree(block);
        return bytes;
    }
    Bytes thumbnail(int32_t width, int32_t height, uint32_t flags = 0) {
        return take(AllReadThumbnailHandleEx(p.state, kImagePath, width, height, flags, nullptr));
    }
};

const BITMAPINFOHEADER &Info(const Bytes &dib) { return *reinterpret_cast<const BITMAPINFOHEADER *>(dib.data()); }

// Pixel (x, y) from the top of a packed 24- or 32-bit DIB, as blue, green, red(, alpha).
Bytes PixelAt(const Bytes &dib, int32_t x, int32_t y) {
    const BITMAPINFOHEADER &info = Info(dib);
    int32_t each = info.biBitCount / 8;
    int32_t stride = (info.biWidth * info.biBitCount + 31) / 32 * 4;
    const uint8_t *at = dib.data() + 40 + static_cast<size_t>(info.biHeight - 1 - y) * stride + each * x;
    return Bytes(at, at + each);
}

TEST(AllReadThumbnailHandleEx, EveryOrientationShowsTheImageAsTheTagSays) {
    // Shown (x, y) of a 3 x 2 stored image: where each orientation takes it from.
    struct Row {
        int32_t orientation;
        int32_t width, height;  // shown
        int32_t fromX[6], fromY[6];  // stored place of shown pixels in row order
    } rows[] = {
        {1, 3, 2, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}},
        {2, 3, 2, {2, 1, 0, 2, 1, 0}, {0, 0, 0, 1, 1, 1}},
        {3, 3, 2, {2, 1, 0, 2, 1, 0}, {1, 1, 1, 0, 0, 0}},
        {4, 3, 2, {0, 1, 2, 0, 1, 2}, {1, 1, 1, 0, 0, 0}},
        {5, 2, 3, {0, 0, 1, 1, 2, 2}, {0, 1, 0, 1, 0, 1}},
        {6, 2, 3, {0, 0, 1, 1, 2, 2}, {1, 0, 1, 0, 1, 0}},
        {7, 2, 3, {2, 2, 1, 1, 0, 0}, {1, 0, 1, 0, 1, 0}},
        {8, 2, 3, {2, 2, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.orientation);
        World w(Asymmetric(3, 2, row.orientation));
        EXPECT_EQ(AllGetOrientation(w.p.state, kImagePath), row.orientation);
        Bytes dib = w.thumbnail(100, 100);
        ASSERT_EQ(Info(dib).biWidth, row.width);
        ASSERT_EQ(Info(dib).biHeight, row.height);
        EXPECT_EQ(Info(dib).biBitCount, 24);
        for (int32_t i = 0; i < 6; ++i) {
            int32_t x = i % row.width, y = i / row.width;
            EXPECT_EQ(PixelAt(dib, x, y), (Bytes{uint8_t(10 * row.fromX[i]), uint8_t(10 * row.fromY[i]), 7}))
                << "shown " << x << "," << y;
        }
        Bytes stored = w.thumbnail(100, 100, kStoredOrientation);
        EXPECT_EQ(Info(stored).biWidth, 3) << "the tag left alone";
    }
}

TEST(AllReadThumbnailHandleEx, TheBoxFitsTheShownImageAndThePluginReducesToTwiceTheThumbnail) {
    World w(Asymmetric(40, 10, 6));  // shown 10 x 40
    Bytes dib = w.thumbnail(5, 5);
    EXPECT_EQ(Info(dib).biWidth, 1);  // 10 x 40 into 5 x 5: 1.25 x 5, the side kept at 1
    EXPECT_EQ(Info(dib).biHeight, 5);
    const std::vector<std::string> &calls = TestImage::current().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reduced pixels min=10x2"), calls.end())
        << "stored 40 x 10 fitted to 5 x 1, asked for no less than twice that";
}

TEST(AllReadThumbnailHandleEx, HiddenColoursUnderTransparencyNeverBleed) {
    TestImage image = Asymmetric(2, 1, 0);
    // A transparent red pixel beside an opaque blue one.
    image.reducedBgra = {0, 0, 255, 0, 255, 0, 0, 255};
    image.reducedKind = 2;
    World w(image);
    Bytes over = w.thumbnail(1, 1);
    EXPECT_EQ(PixelAt(over, 0, 0), (Bytes{255, 128, 128})) << "half blue over white, no red";
    Bytes kept = w.thumbnail(1, 1, kKeepAlpha);
    EXPECT_EQ(Info(kept).biBitCount, 32);
    EXPECT_EQ(PixelAt(kept, 0, 0), (Bytes{255, 0, 0, 128})) << "straight blue, half covered";
    Bytes whole = w.thumbnail(2, 1, kKeepAlpha);
    EXPECT_EQ(PixelAt(whole, 0, 0), (Bytes{0, 0, 0, 0})) << "a transparent pixel keeps no colour";
}

TEST(AllReadThumbnailHandleEx, APluginWithoutReducedReadsIsReadWhole) {
    TestImage image = Asymmetric(3, 2, 6);
    World w(image, false);
    EXPECT_EQ(AllGetOrientation(w.p.state, kImagePath), 0) << "it knows no orientation either";
    Bytes dib = w.thumbnail(100, 100);
    ASSERT_EQ(Info(dib).biWidth, 3);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(dib, x, y), (Bytes{uint8_t(10 * x), uint8_t(10 * y), 7}));
    // Much larger than the thumbnail: averaged most of the way first, then filtered.
    TestImage flat = Asymmetric(40, 20, 1);
    for (size_t i = 0; i < flat.rows.size(); i += 3) flat.rows[i] = 90, flat.rows[i + 1] = 60, flat.rows[i + 2] = 30;
    TestImage::current() = flat;
    Bytes small = w.thumbnail(5, 5);
    ASSERT_EQ(Info(small).biWidth, 5);
    ASSERT_EQ(Info(small).biHeight, 3);  // 2.5 rounds up, as the classic thumbnail rounds
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(small, x, 1), (Bytes{90, 60, 30}));
    ReleasePlugins(w.p.state);
    EXPECT_EQ(w.p.os.leaks(), "");
}

TEST(AllReadThumbnailHandleEx, NearestIsTheClassicSamplingTurned) {
    World w(Asymmetric(9, 6, 1));
    Bytes classic = w.take(AllReadDIBThumbnailHandle(w.p.state, kImagePath, 4, 4, nullptr));
    EXPECT_EQ(w.thumbnail(4, 4, kNearest), classic);
    TestImage::current().orientation = 8;
    Bytes turned = w.thumbnail(4, 4, kNearest);
    ASSERT_EQ(Info(turned).biWidth, Info(classic).biHeight);
    ASSERT_EQ(Info(turned).biHeight, Info(classic).biWidth);
    // Orientation 8 shows stored (right - y, x) at (x, y).
    for (int32_t y = 0; y < Info(turned).biHeight; ++y)
        for (int32_t x = 0; x < Info(turned).biWidth; ++x)
            EXPECT_EQ(PixelAt(turned, x, y), PixelAt(classic, Info(classic).biWidth - 1 - y, x));
}

TEST(AllReadThumbnailHandleEx, RefusesWithoutHoldingAnything) {
    World w(Asymmetric(3, 2, 1));
    EXPECT_EQ(AllReadThumbnailHandleEx(w.p.state, kImagePath, 0, 5, 0, nullptr), nullptr);
    EXPECT_EQ(AllReadThumbnailHandleEx(w.p.state, "C:\\PICS\\missing.jpg", 5, 5, 0, nullptr), nullptr);
    TestImage::current().pixelReadFails = true;
    EXPECT_EQ(AllReadThumbnailHandleEx(w.p.state, kImagePath, 5, 5, 0, nullptr), nullptr);
    ReleasePlugins(w.p.state);
    EXPECT_EQ(w.p.os.leaks(), "");
}

}  // namespace
}  // namespace davora::testing
