#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace davora::testing {

namespace {

std::string Utf8(const std::wstring &text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    return out;
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

bool IsDialogWindow(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770";
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
    if (IsDialogWindow(window)) reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> ThreadDialogs() {
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A task run by a thread timer once its window shows up; the timer is killed before
// the task runs, so a task may itself run a modal loop.
struct WindowTask {
    std::function<bool(HWND)> match;
    std::function<void(HWND)> run;
};
std::map<UINT_PTR, WindowTask> g_tasks;

void CALLBACK RunDueTask(HWND, UINT, UINT_PTR timer, DWORD) {
    auto it = g_tasks.find(timer);
    if (it == g_tasks.end()) return;
    HWND window = FindThreadDialog(it->second.match);
    if (window == nullptr) return;
    WindowTask task = it->second;
    g_tasks.erase(it);
    KillTimer(nullptr, timer);
    task.run(window);
}

UINT_PTR Schedule(WindowTask task) {
    UINT_PTR timer = SetTimer(nullptr, 0, 10, RunDueTask);
    g_tasks[timer] = std::move(task);
    return timer;
}

void Cancel(UINT_PTR timer) {
    if (g_tasks.erase(timer) != 0) KillTimer(nullptr, timer);
}

}  // namespace

HostWindow::HostWindow() {
    static const ATOM kClass = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DavoraTestHost";
        return RegisterClassW(&windowClass);
    }();
    const auto *className = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(kClass));
    window_ = CreateWindowExW(0, className, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    SetActiveWindow(window_);
}

HostWindow::~HostWindow() { DestroyWindow(window_); }

HWND FindThreadDialog(const std::function<bool(HWND)> &match) {
    for (HWND window : ThreadDialogs()) {
        if (IsWindowVisible(window) && match(window)) return window;
    }
    return nullptr;
}

int CountThreadDialogs(const std::function<bool(HWND)> &match) {
    int count = 0;
    for (HWND window : ThreadDialogs()) count += match(window) ? 1 : 0;
    return count;
}

INT_PTR RunModal(HMODULE module, int templateId, DLGPROC proc, HWND owner, const std::function<void(HWND)> &script) {
    bool ran = false;
    UINT_PTR timer = Schedule(WindowTask{
        [owner](HWND window) { return GetWindow(window, GW_OWNER) == owner; },
        [&](HWND dialog) {
            ran = true;
            script(dialog);
            if (IsWindowVisible(dialog)) {
                ADD_FAILURE() << "the script left dialog " << templateId << " open";
                EndDialog(dialog, -1);
            }
        }});
    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), owner, proc, 0);
    Cancel(timer);
    EXPECT_TRUE(ran) << "dialog " << templateId << " never came up";
    return result;
}

std::string AnswerMessageBox(const std::function<void()> &action) {
    std::string shown;
    UINT_PTR timer = Schedule(WindowTask{
        [](HWND window) { return GetWindow(window, GW_OWNER) == nullptr && GetDlgItem(window, IDOK) != nullptr; },
        [&](HWND box) {
            shown = Utf8(WindowText(box)) + ":";
            for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t name[16] = {};
                GetClassNameW(child, name, 16);
                std::wstring text = WindowText(child);
                if (std::wstring(name) == L"Static" && !text.empty()) shown += " " + Utf8(text);
            }
            SendMessageW(box, WM_COMMAND, IDOK, 0);
        }});
    action();
    Cancel(timer);
    return shown;
}

std::string ItemText(HWND dialog, int id) { return Utf8(WindowText(GetDlgItem(dialog, id))); }

void SetItemText(HWND dialog, int id, const char *text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    SetDlgItemTextW(dialog, id, wide.c_str());
}

HMODULE LibraryOf(const Layout &layout) { return GetModuleHandleA((layout.dir() + "DAVORA32.dll").c_str()); }

}  // namespace davora::testing
