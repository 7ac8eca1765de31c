// The waiting bar's decisions: which calls open, advance and close it, MulDiv's
// rounding, and the picture that the drawing steps make, rendered here pixel by pixel
// the way the Windows fill and line primitives paint them.
#include "ui/waiting_bar_plan.h"

#include <gtest/gtest.h>

#include <map>

#include "bar_picture.h"

namespace davora::testing {
namespace {

TEST(WaitingBarPlan, ClassifiesCallbackValues) {
    struct Row {
        uint32_t start, end, current;
        WaitingStep step;
    } rows[] = {
        {0, 100, 0, WaitingStep::Open},        {0, 100, 50, WaitingStep::Ignore},
        {0, 100, 51, WaitingStep::Ignore},     {0, 100, 52, WaitingStep::Advance},
        {0, 100, 100, WaitingStep::Close},     {0, 100, 101, WaitingStep::Close},
        {10, 100, 4, WaitingStep::Close},      {0, 0xFFFFFFFFu, 0x80000000u, WaitingStep::Advance},
        {100, 0, 52, WaitingStep::Close},      {5, 5, 5, WaitingStep::Open},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << ".." << row.end << " at " << row.current);
        EXPECT_EQ(ClassifyWaitingValue(row.start, row.end, row.current), row.step);
    }
}

TEST(WaitingBarPlan, MulDivRoundsHalvesAwayFromZero) {
    struct Row {
        int32_t number, numerator, denominator, result;
    } rows[] = {
        {52, 172, 101, 89},  {100, 172, 101, 170}, {1, 1, 2, 1},     {-1, 1, 2, -1},    {1, -1, 2, -1},
        {-1, -1, 2, 1},      {3, 1, -2, -2},       {5, 7, 0, -1},    {0, 5, 3, 0},      {52, 172, -1, -8944},
        {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 2, -1}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.number << " * " << row.numerator << " / " << row.denominator);
        EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.result);
    }
}

TEST(WaitingBarPlan, EdgesLeaveTheFrameAndOneMorePixelRightAndBelow) {
    BarEdges e = BarEdgesOf(0, 0, 180, 24);
    EXPECT_EQ(e.left, 1);
    EXPECT_EQ(e.top, 1);
    EXPECT_EQ(e.right, 178);
    EXPECT_EQ(e.bottom, 22);
}

// The progress area's pixels, painted as FillRect and MoveToEx/LineTo paint: a fill
// excludes its right and bottom, a line excludes its last point.
class Canvas {
  public:
    void draw(const std::vector<DrawStep> &steps) {
        for (const DrawStep &step : steps) {
            uint32_t rgb = Colour(step.tool);
            if (step.kind == DrawStep::Fill) {
                for (int32_t y = step.points[0].y; y < step.points[1].y; ++y)
                    for (int32_t x = step.points[0].x; x < step.points[1].x; ++x) pixels_[{x, y}] = rgb;
                continue;
            }
            for (int i = 1; i < step.pointCount; ++i) line(step.points[i - 1], step.points[i], rgb);
        }
    }
    // 0x1000000 for a pixel nothing painted.
    uint32_t at(int32_t x, int32_t y) const {
        auto it = pixels_.find({x, y});
        return it == pixels_.end() ? 0x1000000u : it->second;
    }

  private:
    static uint32_t Colour(DrawTool tool) {
        switch (tool) {
        case DrawTool::GrayBrush: return kGray;
        case DrawTool::LightGrayBrush: return kLightGray;
        case DrawTool::BlackPen: return kBlack;
        case DrawTool::WhitePen: return kWhite;
        case DrawTool::LightGrayPen: return kLightGray;
        }
        return 0;
    }
    void line(DrawPoint from, DrawPoint to, uint32_t rgb) {
        ASSERT_TRUE(from.x == to.x || from.y == to.y) << "the bar has only straight lines";
        int32_t dx = (to.x > from.x) - (to.x < from.x), dy = (to.y > from.y) - (to.y < from.y);
        for (DrawPoint p = from; p.x != to.x || p.y != to.y; p.x += dx, p.y += dy) pixels_[{p.x, p.y}] = rgb;
    }
    std::map<std::pair<int32_t, int32_t>, uint32_t> pixels_;
};

void ExpectPicture(const Canvas &canvas, const std::vector<ExpectedPixel> &expected) {
    for (const ExpectedPixel &pixel : expected) {
        EXPECT_EQ(canvas.at(pixel.x, pixel.y), pixel.rgb)
            << pixel.what << " at (" << pixel.x << ", " << pixel.y << ")" << std::hex;
    }
}

const BarEdges kEdges = BarEdgesOf(0, 0, 180, 24);  // L 1, T 1, R 178, B 22: w = 172

TEST(WaitingBarPlan, BedIsSunkenGrey) {
    Canvas canvas;
    canvas.draw(BedSteps(kEdges));
    ExpectPicture(canvas, EmptyBedPixels(kEdges));
}

TEST(WaitingBarPlan, RangeToAHundredGrowsInProportionAndStopsShortOfTheEnd) {
    BarProgress progress = StartProgress(0, 100);
    Canvas canvas;
    canvas.draw(BedSteps(kEdges));

    EXPECT_TRUE(AdvanceSteps(progress, kEdges, 0).empty()) << "the start is drawn already";
    EXPECT_TRUE(progress.firstDraw);

    canvas.draw(AdvanceSteps(progress, kEdges, 52));
    EXPECT_EQ(BarRightEnd(progress, kEdges, 52), 1 + 5 + 89);  // MulDiv(52, 172, 101)
    EXPECT_EQ(progress.lastDrawn, 52);
    EXPECT_FALSE(progress.firstDraw);
    ExpectPicture(canvas, BarPixels(kEdges, 95));

    canvas.draw(AdvanceSteps(progress, kEdges, 100));
    EXPECT_EQ(BarRightEnd(progress, kEdges, 100), 1 + 5 + 170);  // MulDiv(100, 172, 101), R is 178
    ExpectPicture(canvas, BarPixels(kEdges, 176));
}

TEST(WaitingBarPlan, DrawsNothingAtOrBelowTheLastValueOrOutsideTheRange) {
    BarProgress progress = StartProgress(0, 100);
    ASSERT_FALSE(AdvanceSteps(progress, kEdges, 52).empty());
    for (uint32_t value : {52u, 40u, 101u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(AdvanceSteps(progress, kEdges, value).empty());
        EXPECT_EQ(progress.lastDrawn, 52);
    }
}

TEST(WaitingBarPlan, ShortStepDrawsNoSegmentButMovesTheLastValue) {
    BarProgress progress = StartProgress(0, 1000);
    std::vector<DrawStep> first = AdvanceSteps(progress, kEdges, 2);  // MulDiv(2, 172, 1001) = 0
    EXPECT_EQ(first.size(), 4u) << "the left end only";
    EXPECT_EQ(progress.lastDrawn, 2);
    Canvas canvas;
    canvas.draw(AdvanceSteps(progress, kEdges, 8));  // MulDiv(8, 172, 1001) = 1: from x 3 to 7
    EXPECT_EQ(canvas.at(5, 10), kLightGray);
    EXPECT_EQ(canvas.at(7, 10), kBlack);
}

TEST(WaitingBarPlan, RangeWhoseSixteenBitSpanIsZeroNeverGrows) {
    // -32768..32767 spans 65536: 0 in 16 bits, so MulDiv gives -1 for every value.
    BarProgress progress = StartProgress(0xFFFF8000u, 0x7FFFu);
    EXPECT_EQ(progress.rangeStart, -32768);
    EXPECT_EQ(progress.rangeEnd, 32767);
    EXPECT_EQ(BarRightEnd(progress, kEdges, 100), 1 + 5 - 1);
    Canvas canvas;
    canvas.draw(AdvanceSteps(progress, kEdges, 100));
    EXPECT_EQ(canvas.at(50, 10), 0x1000000u) << "the left end, and no segment";
    EXPECT_EQ(canvas.at(kEdges.left, 10), kWhite);
    EXPECT_EQ(progress.lastDrawn, 100);
}

TEST(WaitingBarPlan, KeepsOnlyTheLowSixteenBitsOfTheRange) {
    BarProgress progress = StartProgress(0x10000u, 0x10064u);  // 65536..65636 is 0..100
    EXPECT_EQ(progress.rangeStart, 0);
    EXPECT_EQ(progress.rangeEnd, 100);
    EXPECT_EQ(progress.lastDrawn, 0);
}

}  // namespace
}  // namespace davora::testing
