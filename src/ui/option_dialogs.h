// The dialog procedures of the JPEG (template 20100), TIFF (20200), metafile (20400)
// and file-information (20300) dialogs, which hosts show modally from the library's
// module.  Each is one switch over messages that moves values between the controls
// and the module state; what the values mean is in dialog_values.h, where they are
// stored in dialog_settings.h.  Each ends its dialog with the wParam of the closing
// message, so the host's modal call returns the button's id in its low word.
#pragma once

#include <windows.h>

#include "core/module_state.h"

namespace davora {

INT_PTR JpegDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR TiffDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR MetafileDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR InfoDialogProc(ModuleState &state, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace davora
