// Wave audio as the logic reaches it: elements (a wave file opened for
// playing, or an empty buffer opened for recording) addressed by id, with
// the classic media-control commands and their end notices. Two back ends:
// GStreamer (platform/gst) and the simulated one for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Messages.h"
#include "platform/Types.h"

namespace platform {

// Element id; 0 = none. A back end never hands out the same id twice, so a
// stale id always fails instead of reaching another caller's element.
using WaveElement = uint32_t;

// Command results: 0 = success, else an error code. The values are the
// classic media-control ones so that traces read familiarly.
enum WaveError : uint32_t {
    WAVE_OK = 0,
    WAVE_ERR_INVALID_DEVICE_ID = 257,  // no such (open) element
    WAVE_ERR_HARDWARE = 262,           // the sound system refused
    WAVE_ERR_FILE_NOT_FOUND = 275,
    WAVE_ERR_OUTOFRANGE = 282,         // device index or position out of range
    WAVE_ERR_FILE_NOT_SAVED = 286,
    WAVE_ERR_INVALID_FILE = 296,       // not a readable wave file
    WAVE_ERR_FILENAME_TOO_LONG = 300,
};

// Printable name of a result ("WAVE_ERR_FILE_NOT_FOUND").
inline const char* WaveErrorName(uint32_t error)
{
    switch (error) {
    case WAVE_OK: return "WAVE_OK";
    case WAVE_ERR_INVALID_DEVICE_ID: return "WAVE_ERR_INVALID_DEVICE_ID";
    case WAVE_ERR_HARDWARE: return "WAVE_ERR_HARDWARE";
    case WAVE_ERR_FILE_NOT_FOUND: return "WAVE_ERR_FILE_NOT_FOUND";
    case WAVE_ERR_OUTOFRANGE: return "WAVE_ERR_OUTOFRANGE";
    case WAVE_ERR_FILE_NOT_SAVED: return "WAVE_ERR_FILE_NOT_SAVED";
    case WAVE_ERR_INVALID_FILE: return "WAVE_ERR_INVALID_FILE";
    case WAVE_ERR_FILENAME_TOO_LONG: return "WAVE_ERR_FILENAME_TOO_LONG";
    default: return "WAVE_ERR_?";
    }
}

// Receives a command's end notice (MCI_NOTIFY_SUCCESSFUL, _SUPERSEDED,
// _ABORTED or _FAILURE from Messages.h) and the element id. Called from any
// thread; the receiver posts MM_MCINOTIFY to its window.
using WaveNotify = std::function<void(WParam flags, WaveElement element)>;

class IWaveBackend {
public:
    virtual ~IWaveBackend() = default;

    // Opens `name` (a wave file path) for playing, or with "" a new empty
    // buffer for recording. On success sets `element`; on failure leaves it.
    virtual uint32_t Open(const std::string& name, WaveElement& element) = 0;
    // Closes the element; a pending notice ends as aborted.
    virtual uint32_t Close(WaveElement element) = 0;
    // Empties the buffer from `fromMs` to its end; notice when done.
    virtual uint32_t Delete(WaveElement element, uint32_t fromMs, WaveNotify notify) = 0;
    // Records from the default (or chosen) input into the buffer from
    // `fromMs` to `toMs`, overwriting, in the background; the element stops
    // by itself at `toMs` and then sends the notice.
    virtual uint32_t Record(WaveElement element, uint32_t fromMs, uint32_t toMs, WaveNotify notify) = 0;
    // Stops recording or playing; what was recorded stays in the buffer.
    // The stopped command's notice ends as aborted; `notify` gets this one's.
    virtual uint32_t Stop(WaveElement element, WaveNotify notify) = 0;
    // Plays from `fromMs`. `wait`: returns when the whole element has been
    // played (the calling thread handles nothing meanwhile). Otherwise returns
    // at once and `notify` gets the end notice (also when the playback is
    // stopped, closed or superseded before its end).
    virtual uint32_t Play(WaveElement element, uint32_t fromMs, bool wait, WaveNotify notify) = 0;
    // Writes the element's audio to `path` as a wave file.
    virtual uint32_t Save(WaveElement element, const std::string& path) = 0;
    // Routes the element's input to input device `input` and its output to
    // output device `output` (indices into the device lists).
    virtual uint32_t SetDevice(WaveElement element, int input, int output) = 0;

    // The wave output devices by index (monitor sources skipped): the names
    // the desktop shows.
    virtual std::vector<std::string> OutputDeviceNames() = 0;
};

// One element's pending end notice: a new command with a notice supersedes
// the old one; stopping or closing aborts it; the end of the command
// completes it. Thread-safe; the receiver is called outside the lock.
class WaveNoticeSlot {
public:
    void Arm(WaveNotify notify, WaveElement element)
    {
        Fire(MCI_NOTIFY_SUPERSEDED);
        std::lock_guard lock(m_mutex);
        m_notify = std::move(notify);
        m_element = element;
    }
    // Sends the pending notice (if any) with `flags` and disarms it.
    void Fire(WParam flags)
    {
        WaveNotify notify;
        WaveElement element = 0;
        {
            std::lock_guard lock(m_mutex);
            notify = std::exchange(m_notify, nullptr);
            element = m_element;
        }
        if (notify) notify(flags, element);
    }
    bool Armed() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_notify);
    }

private:
    mutable std::mutex m_mutex;
    WaveNotify m_notify;
    WaveElement m_element = 0;
};

// Sends a one-off notice for a command that completes at once.
inline void NotifyNow(const WaveNotify& notify, WParam flags, WaveElement element)
{
    if (notify) notify(flags, element);
}

}  // namespace platform
