// Every window timer of the program in one table: id, period and name. The
// main window's timer handler stops the timer that fired before it acts, so
// each expiry is one-shot until its handler arms the timer again.
#pragma once

#include <cstdint>

enum TimerId : uint32_t {
    // Main window.
    TIMER_START_DEVICE = 2,
    TIMER_RING_OFF = 3,
    TIMER_RING_ON = 4,
    TIMER_STATUS_POLL = 6,
    TIMER_RING_END = 7,
    TIMER_LINE_IDLE = 8,
    TIMER_CALL_ICON = 9,
    // Recorder box, on the window that owns the recording.
    TIMER_RECORD = 1070,
};

struct TimerInfo {
    uint32_t id;
    uint32_t periodMs;
    const char* name;
};

inline constexpr TimerInfo kTimers[] = {
    // Device start-up, this long after the adapter's arrival.
    {TIMER_START_DEVICE, 2000, "TIMER_START_DEVICE"},
    // Ring cadence: when it fires the bell pauses. Armed by the ringing
    // notice (the bell first sounds after this and one pause) and by
    // TIMER_RING_ON, so it is also how long the bell sounds.
    {TIMER_RING_OFF, 3000, "TIMER_RING_OFF"},
    // Ring cadence: when it fires the bell sounds again; how long it pauses.
    {TIMER_RING_ON, 1000, "TIMER_RING_ON"},
    // Line check, readiness, tray icon and playback-file check.
    {TIMER_STATUS_POLL, 2000, "TIMER_STATUS_POLL"},
    // Established PSTN ringing that stays quiet this long ends its episode.
    {TIMER_RING_END, 5000, "TIMER_RING_END"},
    // A switched PSTN line idle this long puts the telephone back on VoIP.
    {TIMER_LINE_IDLE, 1000, "TIMER_LINE_IDLE"},
    // One frame of the call-in-progress icon.
    {TIMER_CALL_ICON, 500, "TIMER_CALL_ICON"},
    // The recorder box's progress tick.
    {TIMER_RECORD, 250, "TIMER_RECORD"},
};

// The period of a timer of the table; 0 for an id it does not list.
constexpr uint32_t TimerPeriodMs(uint32_t id)
{
    for (const TimerInfo& t : kTimers)
        if (t.id == id) return t.periodMs;
    return 0;
}

// Printable name of a timer ("TIMER_RING_OFF"), "TIMER_?" for others.
constexpr const char* TimerName(uint32_t id)
{
    for (const TimerInfo& t : kTimers)
        if (t.id == id) return t.name;
    return "TIMER_?";
}

// The periods under the names their users know them by.
inline constexpr uint32_t kStartDeviceMs = TimerPeriodMs(TIMER_START_DEVICE);
inline constexpr uint32_t kBellRingsMs = TimerPeriodMs(TIMER_RING_OFF);   // bell sounds, then pauses
inline constexpr uint32_t kBellPausesMs = TimerPeriodMs(TIMER_RING_ON);   // bell silent, then sounds
inline constexpr uint32_t kStatusPollMs = TimerPeriodMs(TIMER_STATUS_POLL);
inline constexpr uint32_t kRingEndMs = TimerPeriodMs(TIMER_RING_END);
inline constexpr uint32_t kLineIdleMs = TimerPeriodMs(TIMER_LINE_IDLE);
inline constexpr uint32_t kCallIconMs = TimerPeriodMs(TIMER_CALL_ICON);
inline constexpr uint32_t RECORD_TICK_MS = TimerPeriodMs(TIMER_RECORD);
