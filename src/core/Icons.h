// The tray icon's pictures, shared by the main window, call control (the
// call-in-progress animation) and the notification handling.
#pragma once

enum TrayIconId : int {
    IDI_READY = 128,
    IDI_NOT_READY = 129,
    IDI_CALL_FRAME_1 = 130,  // 130 to 133: call in progress
};
