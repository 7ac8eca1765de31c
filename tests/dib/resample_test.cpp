// The resampling filters against direct computation: the area average exactly (each
// target pixel the mean of the source area it covers, fractional cells weighted by
// their share), for whole and non-integer ratios and one-pixel sides; Lanczos 3 keeping
// flat images flat and leaving an image at its own size as it is; premultiplied colour.
#include "dib/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace davora::testing {
namespace {

struct Filtered {
    std::vector<float> pixels;
    int32_t width, height;
};

// `bgra` (top row first, width x height) filtered to target size.
Filtered Filter(Kernel kernel, const std::vector<uint8_t> &bgra, int32_t width, int32_t height, int32_t targetWidth,
                int32_t targetHeight) {
    std::vector<uint8_t> horizontal(TapBytes(kernel, width, targetWidth)), vertical(TapBytes(kernel, height, targetHeight));
    std::vector<float> row(static_cast<size_t>(width) * 4), across(static_cast<size_t>(targetWidth) * height * 4);
    Filtered out{std::vector<float>(static_cast<size_t>(targetWidth) * targetHeight * 4), targetWidth, targetHeight};
    FloatImage acrossImage{across.data(), targetWidth, height}, target{out.pixels.data(), targetWidth, targetHeight};
    Resample(BgraRows{bgra.data(), width * 4, width, height},
             FillTaps(kernel, width, targetWidth, horizontal.data()),
             FillTaps(kernel, height, targetHeight, vertical.data()), row.data(), acrossImage, target);
    return out;
}

// How much of source cell [j, j + 1) lies in target cell i of `ratio` source units.
double Share(int32_t i, int32_t j, double ratio) {
    return std::max(0.0, std::min(j + 1.0, (i + 1) * ratio) - std::max<double>(j, i * ratio));
}

TEST(AreaAverage, IsTheMeanOfTheCoveredAreaAtAnyRatio) {
    const struct {
        int32_t width, height, targetWidth, targetHeight;
    } cases[] = {{4, 4, 2, 2}, {7, 5, 3, 2}, {10, 3, 4, 3}, {5, 1, 2, 1}, {1, 6, 1, 4}, {1, 1, 1, 1}, {9, 9, 9, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " -> " << c.targetWidth << "x" << c.targetHeight);
        std::vector<uint8_t> bgra;
        for (int32_t n = 0; n < c.width * c.height; ++n) {
            uint8_t pixel[4] = {uint8_t(37 * n), uint8_t(11 * n + 5), uint8_t(255 - 3 * n), 255};
            bgra.insert(bgra.end(), pixel, pixel + 4);
        }
        Filtered got = Filter(Kernel::Area, bgra, c.width, c.height, c.targetWidth, c.targetHeight);
        const double rx = double(c.width) / c.targetWidth, ry = double(c.height) / c.targetHeight;
        for (int32_t ty = 0; ty < c.targetHeight; ++ty) {
            for (int32_t tx = 0; tx < c.targetWidth; ++tx) {
                for (int ch = 0; ch < 4; ++ch) {
                    double sum = 0;
                    for (int32_t y = 0; y < c.height; ++y)
                        for (int32_t x = 0; x < c.width; ++x)
                            sum += Share(tx, x, rx) * Share(ty, y, ry) * bgra[(y * c.width + x) * 4 + ch];
                    EXPECT_NEAR(got.pixels[(ty * c.targetWidth + tx) * 4 + ch], sum / (rx * ry), 1e-3)
                        << tx << "," << ty << " channel " << ch;
                }
            }
        }
    }
}

TEST(Lanczos3, FlatStaysFlatAndTheSameSizeIsTheSameImage) {
    std::vector<uint8_t> flat;
    for (int n = 0; n < 13 * 7; ++n) flat.insert(flat.end(), {40, 80, 120, 255});
    Filtered shrunk = Filter(Kernel::Lanczos3, flat, 13, 7, 4, 3);
    for (size_t i = 0; i < shrunk.pixels.size(); i += 4) {
        EXPECT_NEAR(shrunk.pixels[i], 40, 1e-3);
        EXPECT_NEAR(shrunk.pixels[i + 2], 120, 1e-3);
        EXPECT_NEAR(shrunk.pixels[i + 3], 255, 1e-3);
    }
    std::vector<uint8_t> ramp;
    for (int n = 0; n < 5 * 4; ++n) ramp.insert(ramp.end(), {uint8_t(12 * n), uint8_t(n), uint8_t(200 - n), 255});
    Filtered same = Filter(Kernel::Lanczos3, ramp, 5, 4, 5, 4);
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_NEAR(same.pixels[i], ramp[i], 1e-3) << i;
}

TEST(Premultiplied, HiddenColourCountsForNothingAndRowsComeOutRounded) {
    const std::vector<uint8_t> bgra = {0, 0, 255, 0, 255, 0, 0, 255};  // transparent red, opaque blue
    Filtered got = Filter(Kernel::Area, bgra, 2, 1, 1, 1);
    EXPECT_FLOAT_EQ(got.pixels[2], 0) << "no red";
    EXPECT_FLOAT_EQ(got.pixels[0], 127.5f);
    EXPECT_FLOAT_EQ(got.pixels[3], 127.5f);
    uint8_t over[3], straight[4];
    RowOverWhite(got.pixels.data(), 1, over);
    RowStraightAlpha(got.pixels.data(), 1, straight);
    EXPECT_EQ(std::vector<uint8_t>(over, over + 3), (std::vector<uint8_t>{255, 128, 128}));
    EXPECT_EQ(std::vector<uint8_t>(straight, straight + 4), (std::vector<uint8_t>{255, 0, 0, 128}));
    const float overshoot[4] = {300, -20, 90, 80};  // a filter's lobes past the alpha
    RowOverWhite(overshoot, 1, over);
    RowStraightAlpha(overshoot, 1, straight);
    EXPECT_EQ(std::vector<uint8_t>(over, over + 3), (std::vector<uint8_t>{255, 175, 255}));
    EXPECT_EQ(std::vector<uint8_t>(straight, straight + 4), (std::vector<uint8_t>{255, 0, 255, 80}));
}

}  // namespace
}  // namespace davora::testing
