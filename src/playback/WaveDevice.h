// One wave element of the sound back end: a wave file opened for playing or
// a new empty buffer opened for recording. All recording and playing of the
// program goes through the two instances below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Timers.h"
#include "platform/Types.h"
#include "platform/WaveBackend.h"

namespace platform {
class IWindow;
}

// The recorder box's timer TIMER_RECORD (core/Timers.h) runs on s_hWndOwner.
// "wav/" + name + ".wav" must fit the 255 characters of the saved path.
inline constexpr size_t kSavedPathMax = 255;

class CWaveDevice {
public:
    // Every operation returns the result of the command that decided it:
    // 0 = success, else a WaveError. Nothing is shown to the user.
    uint32_t Open(const std::string& name);     // "" = new empty buffer
    uint32_t Record(uint32_t toMs);
    uint32_t Stop();
    uint32_t Play(bool notify, platform::IWindow* hWndNotify);
    uint32_t Save(std::string& name);           // appends ".wav" to `name`
    uint32_t SetDevice(int index);
    uint32_t Close();

    platform::WaveElement m_wDeviceID = 0;      // element opened last; kept by Close
    uint32_t m_dwLastError = 0;

    // Class-wide: a failure or a save on one instance is seen by the other.
    static int32_t s_bClosed;                   // 1 = the next Record/Play opens first
    static std::string s_szSavedPath;           // "wav/<name>.wav" saved last

    // s_hWndOwner: the recorder box opened last. Closing the box does not
    // change the handle, but timers and notices aimed at a destroyed box
    // are dropped.
    static void SetOwnerWindow(platform::IWindow* window);
    static void OwnerWindowDestroyed(platform::IWindow* window);
    static platform::WindowHandle OwnerHandle();

    // Start values of the class-wide state (tests).
    static void ResetForTest();

private:
    uint32_t Fail(uint32_t error);
};

extern CWaveDevice g_wavePlayer;
extern CWaveDevice g_waveRecorder;
