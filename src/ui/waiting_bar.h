// The waiting bar: a small modeless "Waiting..." window with an Abort button, opened,
// advanced and closed by the waiting callback AllSetWaitingBar that hosts hand to the
// reading and saving calls.  What to draw and when is decided in waiting_bar_plan.h;
// this side creates the window, executes the drawing and pumps the thread's messages.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/module_state.h"
#include "ui/waiting_bar_plan.h"

namespace davora {

// The one bar of the process.  No dialog means no bar is up.
struct WaitingBarState {
    HWND dialog = nullptr;
    HWND progressArea = nullptr;  // control 20320, on which the bar is drawn
    HWND owner = nullptr;         // disabled while the bar is up; may be null
    BarProgress progress = {};
    bool abortRequested = false;  // set by the Abort button or the Esc key
};

// The bar that the exported callback drives.
WaitingBarState &WaitingBar();

// The waiting callback: opens the bar at the range start, advances it for multiples
// of 4 inside the range, closes it at the end or on any value outside.  Nonzero when
// the work is to stop: the user aborted, or the bar was closed early.
int32_t AllSetWaitingBar(ModuleState &state, WaitingBarState &bar, uint32_t rangeStart, uint32_t rangeEnd,
                         uint32_t current);

// Shows the bar from template 20320 of the library's module, owned by the active
// window, which it disables; draws the empty bed.  A bar already up is closed first.
// When the window cannot be created, no bar is up and the work goes on without one.
void OpenWaitingBar(ModuleState &state, WaitingBarState &bar, uint32_t rangeStart, uint32_t rangeEnd);

// Draws the bar up to `value` and pumps the thread's messages.  False when the user
// asked to stop; true when no bar is up.
bool AdvanceWaitingBar(WaitingBarState &bar, uint32_t value);

// Advances to `value`, then gives the activation back to the owner, destroys the bar
// and re-enables the owner.  Nothing when no bar is up.
void CloseWaitingBar(WaitingBarState &bar, uint32_t value);

INT_PTR CALLBACK WaitingBarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace davora
