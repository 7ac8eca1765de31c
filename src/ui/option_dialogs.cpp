#include "ui/option_dialogs.h"

#include "registry/loader.h"
#include "resources/resource_ids.h"
#include "ui/dialog_settings.h"
#include "ui/dialog_values.h"

namespace davora {

namespace {

INT_PTR EndWith(HWND dialog, WPARAM wParam) {
    EndDialog(dialog, static_cast<INT_PTR>(wParam));
    return TRUE;
}

void ShowQuality(HWND dialog, int32_t quality) {
    SetDlgItemInt(dialog, IDC_JPEG_QUALITY_TEXT, static_cast<UINT>(quality), FALSE);
}

// The scroll bar's own range and position, moved by one scroll event.
void ScrollQuality(ModuleState &state, HWND dialog, WPARAM wParam) {
    HWND bar = GetDlgItem(dialog, IDC_JPEG_QUALITY_BAR);
    int minimum = 0, maximum = 0;
    GetScrollRange(bar, SB_CTL, &minimum, &maximum);
    ScrollMove move = ScrollStep(LOWORD(wParam), HIWORD(wParam), minimum, maximum, GetScrollPos(bar, SB_CTL));
    if (move.movesBar) SetScrollPos(bar, SB_CTL, move.position, TRUE);
    state.JpegQuality = move.position;
    ShowQuality(dialog, move.position);
}

// Message 1504, then the box's whole text selected and focused for correction.
void RefuseSize(ModuleState &state, HWND dialog, int boxId) {
    ShowMessage(state, 0, IDS_SIZE_OUT_OF_RANGE);
    HWND box = GetDlgItem(dialog, boxId);
    SendMessageA(box, EM_SETSEL, 0, -1);
    SetFocus(box);
}

// Both sizes in range: stored, and the dialog ends.  Otherwise the first bad box is
// refused and the dialog stays open.
void AcceptSizes(ModuleState &state, HWND dialog, WPARAM wParam) {
    UINT width = GetDlgItemInt(dialog, IDC_METAFILE_WIDTH, nullptr, FALSE);
    UINT height = GetDlgItemInt(dialog, IDC_METAFILE_HEIGHT, nullptr, FALSE);
    if (!IsMetafileSize(width)) {
        RefuseSize(state, dialog, IDC_METAFILE_WIDTH);
    } else if (!IsMetafileSize(height)) {
        RefuseSize(state, dialog, IDC_METAFILE_HEIGHT);
    } else {
        WriteMetafileSize(state, MetafileSize{width, height});
        EndWith(dialog, wParam);
    }
}

void ShowFileInfo(const FileInfoRecord &info, HWND dialog) {
    FileInfoTexts texts = DescribeFileInfo(info);
    SetDlgItemTextA(dialog, IDC_INFO_SIZE, texts.imageSize.c_str());
    SetDlgItemTextA(dialog, IDC_INFO_DEPTH, texts.bitsPerPixel.c_str());
    SetDlgItemTextA(dialog, IDC_INFO_RAW_SIZE, texts.rawSize.c_str());
    SetDlgItemTextA(dialog, IDC_INFO_FILE_SIZE, texts.fileSize.c_str());
    SetDlgItemTextA(dialog, IDC_INFO_RATIO, texts.ratio.c_str());
}

}  // namespace

INT_PTR JpegDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        HWND bar = GetDlgItem(dialog, IDC_JPEG_QUALITY_BAR);
        SetScrollRange(bar, SB_CTL, 0, kJpegQualityMaximum, FALSE);
        SetScrollPos(bar, SB_CTL, state.JpegQuality, FALSE);
        ShowQuality(dialog, state.JpegQuality);
        return TRUE;
    }
    case WM_HSCROLL:
        ScrollQuality(state, dialog, wParam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_OK: WriteJpegQuality(state); return EndWith(dialog, wParam);
        case IDC_CANCEL: return EndWith(dialog, wParam);
        default: return TRUE;
        }
    case WM_CLOSE: return EndWith(dialog, wParam);
    default: return FALSE;
    }
}

INT_PTR TiffDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, IDC_TIFF_NONE, IDC_TIFF_G4_FAX, TiffButtonOfCode(state.TiffCompressionCode));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_OK: WriteTiffCompression(state); return EndWith(dialog, wParam);
        case IDC_CANCEL: return EndWith(dialog, wParam);
        default:
            if (std::optional<int32_t> code = TiffCodeOfButton(LOWORD(wParam))) state.TiffCompressionCode = *code;
            return TRUE;
        }
    case WM_CLOSE: return EndWith(dialog, wParam);
    default: return FALSE;
    }
}

INT_PTR MetafileDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        MetafileSize size = ReadMetafileSize(state);
        SetDlgItemInt(dialog, IDC_METAFILE_WIDTH, size.width, FALSE);
        SetDlgItemInt(dialog, IDC_METAFILE_HEIGHT, size.height, FALSE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: AcceptSizes(state, dialog, wParam); return TRUE;
        case IDCANCEL: return EndWith(dialog, wParam);
        default: return TRUE;
        }
    case WM_CLOSE: return EndWith(dialog, wParam);
    default: return FALSE;
    }
}

INT_PTR InfoDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        ShowFileInfo(state.FileInfo, dialog);
        return TRUE;
    case WM_COMMAND: return LOWORD(wParam) == IDC_OK ? EndWith(dialog, wParam) : TRUE;
    case WM_CLOSE: return EndWith(dialog, wParam);
    default: return FALSE;
    }
}

}  // namespace davora
