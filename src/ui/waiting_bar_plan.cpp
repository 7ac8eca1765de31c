#include "ui/waiting_bar_plan.h"

#include <cstdlib>

namespace davora {

namespace {

// The low 16 bits as a signed number: how the bar keeps its range and last value.
int16_t Low16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu)); }

DrawStep Fill(DrawTool brush, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return DrawStep{DrawStep::Fill, brush, {{{left, top}, {right, bottom}, {0, 0}}}, 2};
}

DrawStep Line(DrawTool pen, DrawPoint from, DrawPoint to) {
    return DrawStep{DrawStep::Polyline, pen, {{from, to, {0, 0}}}, 2};
}

DrawStep Line(DrawTool pen, DrawPoint from, DrawPoint via, DrawPoint to) {
    return DrawStep{DrawStep::Polyline, pen, {{from, via, to}}, 3};
}

// The raised left end: white above and to the left, black below and to the right.
void AppendLeftEnd(std::vector<DrawStep> &steps, const BarEdges &e) {
    const int32_t L = e.left, T = e.top, B = e.bottom;
    steps.push_back(Line(DrawTool::WhitePen, {L, B}, {L, T}, {L + 4, T}));
    steps.push_back(Line(DrawTool::WhitePen, {L + 1, B - 1}, {L + 1, T + 1}, {L + 4, T + 1}));
    steps.push_back(Line(DrawTool::BlackPen, {L + 4, T}, {L + 4, B}, {L, B}));
    steps.push_back(Line(DrawTool::BlackPen, {L + 3, T + 1}, {L + 3, B - 1}, {L + 1, B - 1}));
}

// One raised segment from x0 to x1, its face light grey.
void AppendSegment(std::vector<DrawStep> &steps, const BarEdges &e, int32_t x0, int32_t x1) {
    const int32_t T = e.top, B = e.bottom;
    steps.push_back(Fill(DrawTool::LightGrayBrush, x0, T + 2, x1, B - 1));
    steps.push_back(Line(DrawTool::WhitePen, {x0, T}, {x1, T}));
    steps.push_back(Line(DrawTool::WhitePen, {x0, T + 1}, {x1 - 1, T + 1}));
    steps.push_back(Line(DrawTool::BlackPen, {x1, T}, {x1, B}, {x0, B}));
    steps.push_back(Line(DrawTool::BlackPen, {x1 - 1, T + 1}, {x1 - 1, B - 1}, {x0 + 1, B - 1}));
}

}  // namespace

WaitingStep ClassifyWaitingValue(uint32_t rangeStart, uint32_t rangeEnd, uint32_t current) {
    if (rangeStart < current && current < rangeEnd) {
        return current % 4 == 0 ? WaitingStep::Advance : WaitingStep::Ignore;
    }
    return current == rangeStart ? WaitingStep::Open : WaitingStep::Close;
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = std::llabs(static_cast<int64_t>(denominator));
    int64_t magnitude = (std::llabs(product) + divisor / 2) / divisor;
    int64_t result = ((product < 0) != (denominator < 0)) ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return static_cast<int32_t>(result);
}

BarEdges BarEdgesOf(int32_t clientLeft, int32_t clientTop, int32_t clientRight, int32_t clientBottom) {
    return BarEdges{clientLeft + 1, clientTop + 1, clientRight - 2, clientBottom - 2};
}

BarProgress StartProgress(uint32_t rangeStart, uint32_t rangeEnd) {
    return BarProgress{Low16(rangeStart), Low16(rangeEnd), Low16(rangeStart), true};
}

std::vector<DrawStep> BedSteps(const BarEdges &e) {
    const int32_t L = e.left, T = e.top, R = e.right, B = e.bottom;
    return {
        Fill(DrawTool::GrayBrush, L, T, R, B),
        Line(DrawTool::BlackPen, {L, B}, {L, T}, {R, T}),
        Line(DrawTool::BlackPen, {L + 1, B - 1}, {L + 1, T + 1}, {R - 1, T + 1}),
        Line(DrawTool::LightGrayPen, {R, T}, {R, B}, {L, B}),
        Line(DrawTool::LightGrayPen, {R - 1, T + 1}, {R - 1, B - 1}, {L + 1, B - 1}),
    };
}

int32_t BarRightEnd(const BarProgress &progress, const BarEdges &edges, int32_t value) {
    int32_t width = edges.right - (edges.left + 5);
    int16_t span = Low16(static_cast<uint32_t>(progress.rangeEnd - progress.rangeStart + 1));
    return edges.left + 5 + MulDiv(value, width, span);
}

std::vector<DrawStep> AdvanceSteps(BarProgress &progress, const BarEdges &edges, uint32_t value) {
    std::vector<DrawStep> steps;
    // The callback's unsigned value compared as the signed number the bar keeps.
    const int32_t signedValue = static_cast<int32_t>(value);
    if (signedValue < progress.rangeStart || signedValue > progress.rangeEnd || signedValue <= progress.lastDrawn) {
        return steps;
    }
    if (progress.firstDraw) {
        AppendLeftEnd(steps, edges);
        progress.firstDraw = false;
    }
    // The segment starts 3 pixels inside the part already drawn, so that it paints
    // over the old right edge and the bar stays one piece.
    int32_t x1 = BarRightEnd(progress, edges, signedValue);
    int32_t x0 = BarRightEnd(progress, edges, progress.lastDrawn) - 3;
    if (x0 + 3 < x1) AppendSegment(steps, edges, x0, x1);
    progress.lastDrawn = Low16(value);
    return steps;
}

}  // namespace davora
