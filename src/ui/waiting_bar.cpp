#include "ui/waiting_bar.h"

#include "resources/resource_ids.h"

namespace davora {

namespace {

constexpr WPARAM kEscapeKey = 27;  // VK_ESCAPE, looked for in every message's wParam

// A device context of the progress area with the pens the drawing selects; the
// previous pen is restored and the created pen deleted when the drawing ends.
class BarCanvas {
  public:
    explicit BarCanvas(HWND area) : area_(area), dc_(GetDC(area)) {}
    ~BarCanvas() {
        if (previousPen_ != nullptr) SelectObject(dc_, previousPen_);
        if (lightGrayPen_ != nullptr) DeleteObject(lightGrayPen_);
        ReleaseDC(area_, dc_);
    }
    BarCanvas(const BarCanvas &) = delete;
    BarCanvas &operator=(const BarCanvas &) = delete;

    void draw(const DrawStep &step) {
        if (step.kind == DrawStep::Fill) {
            RECT rect{step.points[0].x, step.points[0].y, step.points[1].x, step.points[1].y};
            FillRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(step.tool == DrawTool::GrayBrush ? GRAY_BRUSH
                                                                                                  : LTGRAY_BRUSH)));
            return;
        }
        HGDIOBJ previous = SelectObject(dc_, pen(step.tool));
        if (previousPen_ == nullptr) previousPen_ = previous;
        MoveToEx(dc_, step.points[0].x, step.points[0].y, nullptr);
        for (int i = 1; i < step.pointCount; ++i) LineTo(dc_, step.points[i].x, step.points[i].y);
    }

  private:
    HGDIOBJ pen(DrawTool tool) {
        if (tool == DrawTool::BlackPen) return GetStockObject(BLACK_PEN);
        if (tool == DrawTool::WhitePen) return GetStockObject(WHITE_PEN);
        if (lightGrayPen_ == nullptr) lightGrayPen_ = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
        return lightGrayPen_;
    }

    HWND area_;
    HDC dc_;
    HPEN lightGrayPen_ = nullptr;
    HGDIOBJ previousPen_ = nullptr;
};

void Draw(HWND area, const std::vector<DrawStep> &steps) {
    if (steps.empty()) return;
    BarCanvas canvas(area);
    for (const DrawStep &step : steps) canvas.draw(step);
}

BarEdges EdgesOf(HWND area) {
    RECT client{};
    GetClientRect(area, &client);
    return BarEdgesOf(client.left, client.top, client.right, client.bottom);
}

// Every pending message of the thread is dispatched, so the host keeps painting and
// the Abort button works.  A quit request is put back for the host's own loop.
void PumpMessages(WaitingBarState &bar) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.wParam == kEscapeKey) bar.abortRequested = true;
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Takes the bar down without drawing: the owner gets the activation back (so that it,
// not the vanishing bar, owns whatever opens next) and is enabled again.
void DismissWaitingBar(WaitingBarState &bar) {
    if (bar.dialog == nullptr) return;
    if (bar.owner != nullptr) SetActiveWindow(bar.owner);
    DestroyWindow(bar.dialog);
    if (bar.owner != nullptr) EnableWindow(bar.owner, TRUE);
    bar.dialog = nullptr;
    bar.progressArea = nullptr;
    bar.owner = nullptr;
}

WaitingBarState *BarOf(HWND dialog) {
    return reinterpret_cast<WaitingBarState *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

}  // namespace

WaitingBarState &WaitingBar() {
    static WaitingBarState bar;
    return bar;
}

int32_t AllSetWaitingBar(ModuleState &state, WaitingBarState &bar, uint32_t rangeStart, uint32_t rangeEnd,
                         uint32_t current) {
    switch (ClassifyWaitingValue(rangeStart, rangeEnd, current)) {
    case WaitingStep::Ignore: return 0;
    case WaitingStep::Advance: return AdvanceWaitingBar(bar, current) ? 0 : 1;
    case WaitingStep::Open: OpenWaitingBar(state, bar, rangeStart, rangeEnd); return 0;
    case WaitingStep::Close: break;
    }
    CloseWaitingBar(bar, rangeEnd);
    return current == rangeEnd ? 0 : 1;
}

void OpenWaitingBar(ModuleState &state, WaitingBarState &bar, uint32_t rangeStart, uint32_t rangeEnd) {
    DismissWaitingBar(bar);
    bar.abortRequested = false;
    // The wide form keeps the template's texts whatever the host's code page.
    HWND dialog = CreateDialogParamW(state.ModuleHandle, MAKEINTRESOURCEW(IDD_WAITING_BAR), GetActiveWindow(),
                                     WaitingBarDialogProc, reinterpret_cast<LPARAM>(&bar));
    if (dialog == nullptr) return;
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
    bar.progress = StartProgress(rangeStart, rangeEnd);
    bar.dialog = dialog;
    bar.progressArea = GetDlgItem(dialog, IDC_PROGRESS_AREA);
    bar.owner = GetParent(dialog);
    if (bar.owner != nullptr) EnableWindow(bar.owner, FALSE);
    Draw(bar.progressArea, BedSteps(EdgesOf(bar.progressArea)));
}

bool AdvanceWaitingBar(WaitingBarState &bar, uint32_t value) {
    if (bar.dialog == nullptr) return true;
    Draw(bar.progressArea, AdvanceSteps(bar.progress, EdgesOf(bar.progressArea), value));
    PumpMessages(bar);
    return !bar.abortRequested;
}

void CloseWaitingBar(WaitingBarState &bar, uint32_t value) {
    if (bar.dialog == nullptr) return;
    AdvanceWaitingBar(bar, value);
    DismissWaitingBar(bar);
}

INT_PTR CALLBACK WaitingBarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetFocus(GetDlgItem(dialog, IDC_CANCEL));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CANCEL) {
            if (WaitingBarState *bar = BarOf(dialog)) bar->abortRequested = true;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // Move, close and the keyboard menu: the bar stays where it is until the work ends.
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace davora
