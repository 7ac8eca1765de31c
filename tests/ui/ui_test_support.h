// Helpers of the Windows user-interface tests: a host window to own the library's
// windows, a look-up of this thread's dialogs, and a way to drive a modal dialog (or
// answer a message box) from inside its own message loop, through a thread timer.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "layout.h"

namespace davora::testing {

using integration::BinaryDir;
using integration::TestBinaryDir;
using integration::Layout;

// A visible top-level window made active, as a host's main window.
class HostWindow {
  public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;
    HWND handle() const { return window_; }

  private:
    HWND window_;
};

// The first visible dialog (#32770) of this thread that `match` accepts, or null.
HWND FindThreadDialog(const std::function<bool(HWND)> &match);
// How many windows of this thread are dialogs that `match` accepts, visible or not.
int CountThreadDialogs(const std::function<bool(HWND)> &match);

// Shows template `templateId` of `module` modally with `proc` and runs `script` on the
// dialog once it is up; returns what the modal call returned.  A script that leaves
// the dialog open fails the test, and the dialog is then ended with -1.
INT_PTR RunModal(HMODULE module, int templateId, DLGPROC proc, HWND owner, const std::function<void(HWND)> &script);

// Runs `action`; the first message box it brings up is answered with OK.  Returns the
// box's caption and text as "caption: text", or "" when no box came up.
std::string AnswerMessageBox(const std::function<void()> &action);

// The text of a control (UTF-8), and a control's text set from UTF-8.
std::string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const char *text);

// The module of the library a layout has loaded.
HMODULE LibraryOf(const Layout &layout);

}  // namespace davora::testing
