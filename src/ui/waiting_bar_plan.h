// The waiting bar's decisions, apart from any window: what a callback value asks of
// the bar, and the fills and lines that draw the bar's sunken bed, its raised left end
// and each new segment.  The Win32 side only executes the steps returned here, so the
// geometry (MulDiv rounding, the 16-bit range arithmetic) is tested in both builds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace davora {

// What one call of the waiting callback does with the bar.
enum class WaitingStep {
    Ignore,   // inside the range but not a multiple of 4: nothing at all
    Advance,  // inside the range: draw up to the value and pump messages
    Open,     // the range start
    Close,    // the range end or any value outside the range
};

// All comparisons on the unsigned 32-bit values, as the callback receives them.
WaitingStep ClassifyWaitingValue(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current);

// The Windows MulDiv: the 64-bit product divided with rounding to the nearest integer
// (halves away from zero); -1 for a zero divisor or a result beyond 32 bits.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

// The area the bar is drawn in: the progress control's client rectangle less its
// 1-pixel frame, and 1 more pixel at the right and the bottom.
struct BarEdges {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
BarEdges BarEdgesOf(int32_t clientLeft, int32_t clientTop, int32_t clientRight, int32_t clientBottom);

// The stock brushes and pens the bar is drawn with; LightGrayPen is the one solid
// pen of width 1 in RGB(192, 192, 192) that the drawing creates and deletes.
enum class DrawTool { GrayBrush, LightGrayBrush, BlackPen, WhitePen, LightGrayPen };

struct DrawPoint {
    int32_t x;
    int32_t y;
};

// One fill (points[0] and points[1] are the corners, FillRect's exclusive right and
// bottom) or one polyline through pointCount points (the Windows line primitives: the
// last point is not painted).
struct DrawStep {
    enum Kind { Fill, Polyline } kind;
    DrawTool tool;
    std::array<DrawPoint, 3> points;
    int pointCount;
};

// The state of a bar's drawing.  Start, end and the last drawn value keep only their
// low 16 bits as signed numbers, so a range must lie within 0 to 32767 for the bar to
// grow in proportion.
struct BarProgress {
    int16_t rangeStart;
    int16_t rangeEnd;
    int16_t lastDrawn;
    bool firstDraw;
};
BarProgress StartProgress(uint32_t rangeStart, uint32_t rangeEnd);

// The empty, sunken bed.
std::vector<DrawStep> BedSteps(const BarEdges &edges);

// The steps that take the bar to `value`, updating `progress`: the raised left end on
// the first draw, then the segment from 3 pixels inside the part already drawn to the
// value's right end.  Nothing for a value outside the range or not past the last drawn
// one; no segment when the range's 16-bit span is 0 (MulDiv gives -1) or the segment
// would be too short to show.
std::vector<DrawStep> AdvanceSteps(BarProgress &progress, const BarEdges &edges, uint32_t value);

// The x of the bar's right end for `value`: L + 5 + MulDiv(value, R - (L + 5), span),
// the span being end - start + 1 in 16 bits.
int32_t BarRightEnd(const BarProgress &progress, const BarEdges &edges, int32_t value);

}  // namespace davora
