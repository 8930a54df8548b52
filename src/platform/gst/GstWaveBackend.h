// The sound system on GStreamer: elements are held in memory as 16-bit
// samples (files read and written with libsndfile), played through
// appsrc ! audioconvert ! audioresample ! <sink> and recorded through
// <source> ! audioconvert ! audioresample ! appsink. The wave device lists
// come from GstDeviceMonitor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveBackend.h"

typedef struct _GstDevice GstDevice;
typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace platform::gst {

struct GstWaveConfig {
    // Sink and source, in gst-launch syntax, used while no device has been
    // chosen with SetDevice. Tests use "fakesink sync=true" and
    // "audiotestsrc is-live=true".
    std::string sink = "autoaudiosink";
    std::string source = "autoaudiosrc";
    // Format of a new recording buffer: mono, 16 bit, this rate (Hz).
    int recordRate = 22050;
    // Longest file Open reads, ms; longer files are refused.
    uint32_t maxFileMs = 10 * 60 * 1000;
};

class GstWaveBackend : public IWaveBackend {
public:
    explicit GstWaveBackend(GstWaveConfig config = {});
    ~GstWaveBackend() override;
    GstWaveBackend(const GstWaveBackend&) = delete;
    GstWaveBackend& operator=(const GstWaveBackend&) = delete;

    // False when GStreamer could not be initialised; every command then fails.
    bool Available() const { return m_available; }

    uint32_t Open(const std::string& name, WaveElement& element) override;
    uint32_t Close(WaveElement element) override;
    uint32_t Delete(WaveElement element, uint32_t fromMs, WaveNotify notify) override;
    uint32_t Record(WaveElement element, uint32_t fromMs, uint32_t toMs, WaveNotify notify) override;
    uint32_t Stop(WaveElement element, WaveNotify notify) override;
    uint32_t Play(WaveElement element, uint32_t fromMs, bool wait, WaveNotify notify) override;
    uint32_t Save(WaveElement element, const std::string& path) override;
    uint32_t SetDevice(WaveElement element, int input, int output) override;
    std::vector<std::string> OutputDeviceNames() override;

    // Tries to start the device monitor so far, and whether one succeeded
    // (a started monitor is kept).
    int MonitorStartTries() const { return m_monitorTries; }
    bool MonitorStarted() const { return m_monitorStarted; }

    struct Element;

private:
    Element* Find(WaveElement element);
    // The devices of class `klass` ("Audio/Sink", "Audio/Source"), monitor
    // sources skipped; the caller unrefs them.
    std::vector<GstDevice*> ListDevices(const char* klass);

    GstWaveConfig m_config;
    bool m_available = false;
    std::map<WaveElement, std::unique_ptr<Element>> m_elements;
    WaveElement m_nextId = 1;
    GstDeviceMonitor* m_monitor = nullptr;
    bool m_monitorStarted = false;
    int m_monitorTries = 0;
    uint64_t m_monitorNextTryMs = 0;  // platform clock
};

// A device monitor that could not start (no sound server) is tried again
// after this long, not at every look-up; the pause doubles with each failed
// try, up to kMonitorRetryMaxMs.
inline constexpr uint64_t kMonitorRetryMs = 30000;
inline constexpr uint64_t kMonitorRetryMaxMs = 5 * 60 * 1000;

}  // namespace platform::gst
