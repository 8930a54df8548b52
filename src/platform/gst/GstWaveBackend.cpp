/*
 * Plays and records 16-bit PCM audio held in memory per element, using GStreamer pipelines for
 * sound and libsndfile for wave files. Open fills an Element's sample vector from a file, or
 * leaves it empty at the recording rate. Play pushes a copy of the samples through appsrc,
 * audioconvert, audioresample and a sink. Record runs a source through the same converters into an
 * appsink whose callback writes into the vector between writeFrame and endFrame. Bus messages and
 * that callback run on GStreamer's threads and end a command through Element::Finish, while the
 * window's thread calls Halt to tear a pipeline down; the Element's mutex guards what both sides
 * touch.
 */
#include "platform/gst/GstWaveBackend.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sndfile.h>

#include "platform/Clock.h"

namespace platform::gst {

namespace {

// A waiting playback that has not ended this long after its length is
// given up (a stuck sink must not hang the window's thread for ever), ms.
constexpr int64_t kPlayGraceMs = 10000;

// Kind of pipeline an element is running; Save stops only a running recording, since a playback
// plays a copy of the samples.
enum class Activity { Idle, Playing, Recording };

// A device whose properties carry device.class "monitor" is left out of the lists; a device with
// no properties or no such key counts as not a monitor.
bool IsMonitorSource(GstDevice* device)
{
    bool monitorSource = false;
    if (GstStructure* props = gst_device_get_properties(device)) {
        const gchar* cls = gst_structure_get_string(props, "device.class");
        monitorSource = cls && std::strcmp(cls, "monitor") == 0;
        gst_structure_free(props);
    }
    return monitorSource;
}

// The monitor's bus carries device-added/removed notices that nobody needs:
// the running monitor keeps its list itself.
GstBusSyncReply DropMonitorMessage(GstBus*, GstMessage* message, gpointer)
{
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Drops the references ListDevices handed out and empties the vector, so they cannot be released
// twice.
void UnrefAll(std::vector<GstDevice*>& devices)
{
    for (GstDevice* d : devices) gst_object_unref(d);
    devices.clear();
}

// Parses a launch-style description into one bin, with ghost pads for its unlinked pads so it
// links like a single element. Any parse error, even one that still produced a bin, gives null,
// which the callers report as WAVE_ERR_HARDWARE.
GstElement* ElementFromDescription(const std::string& description)
{
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        g_error_free(error);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

}  // namespace

struct GstWaveBackend::Element {
    // Drops the device references taken by SetDevice. Close and the backend's destructor call Halt
    // before destroying an element, so its pipeline is already released here.
    ~Element()
    {
        if (inputDevice) gst_object_unref(inputDevice);
        if (outputDevice) gst_object_unref(outputDevice);
    }

    // The running command ended by itself (end of stream, buffer full) or
    // failed. Any thread; the first call wins.
    void Finish(bool failure)
    {
        {
            std::lock_guard lock(mutex);
            // Later ends of the same command are ignored, such as an end of stream after the
            // appsink has already finished. Record and Play clear the flag before starting again.
            if (finished) return;
            finished = true;
            failed = failure;
        }
        // The notice fires outside the element's mutex, which Fire never takes.
        ended.notify_all();
        notice.Fire(failure ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL);
    }

    // Window's thread: stops the running pipeline; its notice is aborted.
    void Halt()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        activity = Activity::Idle;
        // Fire does nothing when no notice is armed, so halting an idle or finished element sends
        // nothing. An armed, unfinished command's receiver gets MCI_NOTIFY_ABORTED.
        notice.Fire(MCI_NOTIFY_ABORTED);
    }

    // Counts whole frames and truncates. For example, 33075 mono samples at 22050 Hz give 33075 *
    // 1000 / 22050 = 1500 ms. A zero channel count or zero rate gives 0.
    uint32_t LengthMs() const
    {
        const size_t frames = channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
        return rate > 0 ? static_cast<uint32_t>(frames * 1000 / static_cast<size_t>(rate)) : 0;
    }

    std::mutex mutex;  // guards samples, the frame positions and the end flags
    std::condition_variable ended;
    std::vector<int16_t> samples;  // interleaved
    int rate = 22050;
    int channels = 1;
    // Recording cursor and stop point, both in frames. Record sets them, and OnNewSample advances
    // writeFrame.
    size_t writeFrame = 0;
    size_t endFrame = 0;
    bool finished = false;
    bool failed = false;

    GstDevice* inputDevice = nullptr;   // null = the configured source
    GstDevice* outputDevice = nullptr;  // null = the configured sink
    GstElement* pipeline = nullptr;
    Activity activity = Activity::Idle;
    WaveNoticeSlot notice;
};

namespace {

using Element = GstWaveBackend::Element;

GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    // `data` is the Element that WatchBus registered. A sync handler runs on whichever thread
    // posts the message, so Finish can come from a streaming thread.
    auto* e = static_cast<Element*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: e->Finish(false); break;
    case GST_MESSAGE_ERROR: e->Finish(true); break;
    default: break;
    }
    // Nobody pops this bus. A dropped message is the handler's to release:
    // each one holds its source element, and with it the whole pipeline
    // (its bus's socket pair, the sink's sound-server connection).
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Appsink callback on the streaming thread. Returning GST_FLOW_EOS once the range is full stops
// the flow, and Finish sends the notice.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data)
{
    auto* e = static_cast<Element*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    bool full = false;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard lock(e->mutex);
        // Mono: one sample per frame. Overwrites from writeFrame, up to the end.
        size_t frames = map.size / sizeof(int16_t);
        // Clips the copy to the recording range. For example, with endFrame 22050, writeFrame
        // 22000 and a 1024-byte buffer (512 frames), min(512, 50) copies 50 frames. The inner min
        // keeps the subtraction from wrapping.
        frames = std::min(frames, e->endFrame - std::min(e->writeFrame, e->endFrame));
        // Recording past the current end grows the vector; resize fills any new elements with
        // zeros.
        if (e->samples.size() < e->writeFrame + frames) e->samples.resize(e->writeFrame + frames);
        std::memcpy(e->samples.data() + e->writeFrame, map.data, frames * sizeof(int16_t));
        e->writeFrame += frames;
        full = e->writeFrame >= e->endFrame;
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (full) {
        e->Finish(false);
        return GST_FLOW_EOS;
    }
    return GST_FLOW_OK;
}

void WatchBus(GstElement* pipeline, Element& e)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    // A sync handler sees every message as it is posted, so no main loop is needed. `e` is stored
    // raw, so the element must outlive the pipeline.
    gst_bus_set_sync_handler(bus, OnBusMessage, &e, nullptr);
    gst_object_unref(bus);
}

GstCaps* RawCaps(int rate, int channels)
{
    // Matches the int16_t interleaved layout of the sample vector. It serves both as the appsink's
    // filter and as the appsrc's caps.
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                               "interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
}

// Reads a wave file into `e`. Files of more than two channels are mixed
// down to mono.
uint32_t LoadFile(const std::string& path, uint32_t maxMs, Element& e)
{
    std::error_code ec;
    // Checking existence first makes a missing path report FILE_NOT_FOUND rather than
    // INVALID_FILE. With `ec`, a failing check reads as false instead of throwing.
    if (!std::filesystem::exists(path, ec)) return WAVE_ERR_FILE_NOT_FOUND;
    if (std::filesystem::is_directory(path, ec)) return WAVE_ERR_INVALID_FILE;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return WAVE_ERR_INVALID_FILE;
    uint32_t result = WAVE_OK;
    // The length cap compares whole seconds, both sides truncated. With maxMs 60500, a file of
    // 1,345,000 frames at 22050 Hz is 60 s and passes, while 61 s fails.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0 ||
        info.frames / info.samplerate > static_cast<sf_count_t>(maxMs / 1000)) {
        result = WAVE_ERR_INVALID_FILE;
    } else {
        try {
            // An allocation failure for a huge header value is caught below and reported as
            // WAVE_ERR_INVALID_FILE.
            std::vector<int16_t> data(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
            const sf_count_t got = sf_readf_short(f, data.data(), info.frames);
            // A short read keeps only the frames actually read, and a negative count counts as
            // none.
            data.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * static_cast<size_t>(info.channels));
            int channels = info.channels;
            // Mixes down by the integer mean of each frame; for example, 100, 200 and 301 over
            // three channels give 200. Stereo files stay stereo.
            if (channels > 2) {
                std::vector<int16_t> mono(data.size() / static_cast<size_t>(channels));
                for (size_t i = 0; i < mono.size(); ++i) {
                    int sum = 0;
                    for (int c = 0; c < channels; ++c) sum += data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
                    mono[i] = static_cast<int16_t>(sum / channels);
                }
                data.swap(mono);
                channels = 1;
            }
            // The element changes only after a complete read.
            e.samples = std::move(data);
            e.rate = info.samplerate;
            e.channels = channels;
        } catch (const std::bad_alloc&) {
            result = WAVE_ERR_INVALID_FILE;
        }
    }
    sf_close(f);
    return result;
}

}  // namespace

GstWaveBackend::GstWaveBackend(GstWaveConfig config) : m_config(std::move(config))
{
    GError* error = nullptr;
    // If initialisation fails, m_available stays false, every Open returns WAVE_ERR_HARDWARE and
    // the device lists stay empty.
    m_available = gst_init_check(nullptr, nullptr, &error);
    if (error) g_error_free(error);
}

GstWaveBackend::~GstWaveBackend()
{
    // Halting first stops each pipeline and aborts any armed notice before the elements are
    // destroyed.
    for (auto& [id, e] : m_elements) e->Halt();
    m_elements.clear();
    if (m_monitor) {
        if (m_monitorStarted) gst_device_monitor_stop(m_monitor);
        gst_object_unref(m_monitor);
    }
}

// Returns owned device references that the caller must release with UnrefAll. One lazily made
// monitor with both filters serves the input and output lists.
std::vector<GstDevice*> GstWaveBackend::ListDevices(const char* klass)
{
    std::vector<GstDevice*> devices;
    if (!m_available) return devices;
    if (!m_monitor) {
        m_monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(m_monitor, "Audio/Sink", nullptr);
        gst_device_monitor_add_filter(m_monitor, "Audio/Source", nullptr);
        GstBus* bus = gst_device_monitor_get_bus(m_monitor);
        // Nobody reads the monitor's bus, so its messages are dropped as they are posted.
        gst_bus_set_sync_handler(bus, DropMonitorMessage, nullptr, nullptr);
        gst_object_unref(bus);
    }
    // One monitor, started once, follows the devices as they come and go
    // over one sound-server connection. Asking a monitor that is not running
    // probes the server with a new connection each time, and a probe that
    // finds no server leaves that connection's pipe and shared memory open:
    // without a running monitor the list is empty. A failed start leaves
    // nothing behind, but each one starts a client thread and probes the
    // server: with no server, the status poll's look-ups would do that
    // every two seconds, so the next try waits, longer each time.
    if (!m_monitorStarted) {
        const uint64_t now = Clock().NowMs();
        // Until the waiting time has passed, the lists stay empty and no start is tried.
        if (m_monitorTries > 0 && now < m_monitorNextTryMs) return devices;
        // kMonitorRetryMs after the first try, doubling up to the longest
        // pause (the shift is bounded only to stay far from overflow).
        const int doublings = std::min(m_monitorTries, 16);
        // The pause after try n is kMonitorRetryMs << n, capped at kMonitorRetryMaxMs; for
        // example, after the fourth failed try the pause is 16 times kMonitorRetryMs.
        m_monitorNextTryMs = now + std::min(kMonitorRetryMs << doublings, kMonitorRetryMaxMs);
        ++m_monitorTries;
        m_monitorStarted = gst_device_monitor_start(m_monitor);
    }
    if (!m_monitorStarted) return devices;
    GList* list = gst_device_monitor_get_devices(m_monitor);
    for (GList* l = list; l; l = l->next) {
        auto* device = static_cast<GstDevice*>(l->data);
        // A matching device's reference passes to the vector; any other device is released here.
        // g_list_free below frees only the list cells.
        if (gst_device_has_classes(device, klass) && !IsMonitorSource(device))
            devices.push_back(device);
        else
            gst_object_unref(device);
    }
    g_list_free(list);
    return devices;
}

GstWaveBackend::Element* GstWaveBackend::Find(WaveElement element)
{
    auto it = m_elements.find(element);
    return it == m_elements.end() ? nullptr : it->second.get();
}

// The file is loaded before an id is taken, so a failed open consumes no id and leaves `element`
// unchanged. An empty name gives an empty mono buffer at the recording rate.
uint32_t GstWaveBackend::Open(const std::string& name, WaveElement& element)
{
    if (!m_available) return WAVE_ERR_HARDWARE;
    auto e = std::make_unique<Element>();
    e->rate = m_config.recordRate;
    e->channels = 1;
    if (!name.empty()) {
        const uint32_t result = LoadFile(name, m_config.maxFileMs, *e);
        if (result != WAVE_OK) return result;
    }
    element = m_nextId++;
    m_elements.emplace(element, std::move(e));
    return WAVE_OK;
}

uint32_t GstWaveBackend::Close(WaveElement element)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    e->Halt();
    m_elements.erase(element);
    return WAVE_OK;
}

uint32_t GstWaveBackend::Delete(WaveElement element, uint32_t fromMs, WaveNotify notify)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    // Halt comes first so no appsink callback writes into the vector while it is cut.
    e->Halt();
    {
        std::lock_guard lock(e->mutex);
        // Converts milliseconds to a sample count, truncated. For example, 1500 ms at 22050 Hz
        // mono keeps 33075 samples. A point at or past the end leaves the buffer unchanged.
        const size_t keep = static_cast<size_t>(fromMs) * static_cast<size_t>(e->rate) / 1000 * static_cast<size_t>(e->channels);
        if (keep < e->samples.size()) e->samples.resize(keep);
    }
    NotifyNow(notify, MCI_NOTIFY_SUCCESSFUL, element);
    return WAVE_OK;
}

uint32_t GstWaveBackend::Record(WaveElement element, uint32_t fromMs, uint32_t toMs, WaveNotify notify)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    // Range errors return before Halt, so a rejected request leaves the running command untouched.
    // A fromMs equal to the length appends.
    if (toMs < fromMs || fromMs > e->LengthMs()) return WAVE_ERR_OUTOFRANGE;
    e->Halt();

    GstElement* source = e->inputDevice ? gst_device_create_element(e->inputDevice, nullptr)
                                        : ElementFromDescription(m_config.source);
    if (!source) return WAVE_ERR_HARDWARE;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !resample || !sink) {
        // Elements not yet added to the bin are still the caller's, so each is released
        // separately.
        for (GstElement* el : {source, convert, resample, sink})
            if (el) gst_object_unref(el);
        gst_object_unref(pipeline);
        return WAVE_ERR_HARDWARE;
    }
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
    {
        std::lock_guard lock(e->mutex);
        // The buffer records in its own format; a file opened for playing
        // takes the recording format.
        if (e->channels != 1 || e->rate != m_config.recordRate) {
            e->samples.clear();
            e->channels = 1;
            e->rate = m_config.recordRate;
        }
        // For example, fromMs 1000 and toMs 3000 at 22050 Hz give writeFrame 22050 and endFrame
        // 66150.
        e->writeFrame = static_cast<size_t>(fromMs) * static_cast<size_t>(e->rate) / 1000;
        e->endFrame = static_cast<size_t>(toMs) * static_cast<size_t>(e->rate) / 1000;
        e->finished = false;
        e->failed = false;
    }
    GstCaps* caps = RawCaps(e->rate, 1);
    // With sync FALSE, the appsink takes buffers as they arrive instead of pacing them by the
    // clock.
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, e, nullptr);
    // Once added, the bin owns all four elements, so releasing the pipeline releases them.
    if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
        gst_object_unref(pipeline);
        return WAVE_ERR_HARDWARE;
    }
    WatchBus(pipeline, *e);
    e->pipeline = pipeline;
    e->activity = Activity::Recording;
    // The notice is armed before the pipeline starts, so an end that comes at once has a receiver.
    e->notice.Arm(std::move(notify), element);
    // An empty range ends successfully at once. The unstarted pipeline stays in e->pipeline until
    // the next Halt.
    if (toMs == fromMs) {
        e->Finish(false);
        return WAVE_OK;
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Halt releases the pipeline and aborts the notice armed just above.
        e->Halt();
        return WAVE_ERR_HARDWARE;
    }
    return WAVE_OK;
}

uint32_t GstWaveBackend::Stop(WaveElement element, WaveNotify notify)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    // The stopped command's notice ends as aborted; this command's own notice succeeds at once.
    e->Halt();
    NotifyNow(notify, MCI_NOTIFY_SUCCESSFUL, element);
    return WAVE_OK;
}

uint32_t GstWaveBackend::Play(WaveElement element, uint32_t fromMs, bool wait, WaveNotify notify)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    if (fromMs > e->LengthMs()) return WAVE_ERR_OUTOFRANGE;
    e->Halt();

    GstBuffer* buffer = nullptr;
    uint32_t playMs = 0;
    {
        std::lock_guard lock(e->mutex);
        // `first` is a sample index. For example, 500 ms of 44100 Hz stereo gives 22050 frames,
        // which is 44100 samples. `playMs` is the remaining length and bounds the wait below.
        const size_t first = static_cast<size_t>(fromMs) * static_cast<size_t>(e->rate) / 1000 * static_cast<size_t>(e->channels);
        const size_t count = e->samples.size() - std::min(first, e->samples.size());
        const size_t frames = count / static_cast<size_t>(e->channels);
        playMs = static_cast<uint32_t>(frames * 1000 / static_cast<size_t>(e->rate));
        if (count > 0) {
            // Plays a copy, so a later Delete or recording does not touch the audio being played.
            buffer = gst_buffer_new_memdup(e->samples.data() + first, count * sizeof(int16_t));
            GST_BUFFER_PTS(buffer) = 0;
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, static_cast<guint64>(e->rate));
        }
        e->finished = false;
        e->failed = false;
    }
    // With `wait`, nothing is armed and `notify` goes unused. Without it, the notice is armed and
    // completed as successful at once.
    if (!buffer) {
        // Nothing to hear: done at once.
        if (!wait) {
            e->notice.Arm(std::move(notify), element);
            e->Finish(false);
        }
        return WAVE_OK;
    }

    GstElement* sink = e->outputDevice ? gst_device_create_element(e->outputDevice, nullptr)
                                       : ElementFromDescription(m_config.sink);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (!sink || !source || !convert || !resample) {
        for (GstElement* el : {sink, source, convert, resample})
            if (el) gst_object_unref(el);
        gst_object_unref(pipeline);
        gst_buffer_unref(buffer);
        return WAVE_ERR_HARDWARE;
    }
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
    GstCaps* caps = RawCaps(e->rate, e->channels);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    if (!gst_element_link_many(source, convert, resample, sink, nullptr)) {
        gst_object_unref(pipeline);
        gst_buffer_unref(buffer);
        return WAVE_ERR_HARDWARE;
    }
    // The whole clip and its end of stream are queued before the pipeline starts. The end of
    // stream then reaches the bus and calls Finish(false).
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    WatchBus(pipeline, *e);
    e->pipeline = pipeline;
    e->activity = Activity::Playing;
    // A waiting play arms no notice, so the Halt after the wait sends nothing.
    if (!wait) e->notice.Arm(std::move(notify), element);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        e->Halt();
        return WAVE_ERR_HARDWARE;
    }
    if (!wait) return WAVE_OK;

    bool failed = false;
    {
        std::unique_lock lock(e->mutex);
        // The wait is bounded by the remaining length plus kPlayGraceMs; for example, a 1500 ms
        // clip waits at most 11500 ms. A timeout or a bus error gives WAVE_ERR_HARDWARE, and the
        // pipeline is released either way.
        const bool ended = e->ended.wait_for(lock, std::chrono::milliseconds(playMs + kPlayGraceMs),
                                             [e] { return e->finished; });
        failed = !ended || e->failed;
    }
    e->Halt();
    return failed ? WAVE_ERR_HARDWARE : WAVE_OK;
}

uint32_t GstWaveBackend::Save(WaveElement element, const std::string& path)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    if (e->activity == Activity::Recording) e->Halt();
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
    {
        std::lock_guard lock(e->mutex);
        // The samples are copied under the lock, so the slow file write runs without holding it.
        samples = e->samples;
        rate = e->rate;
        channels = e->channels;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return WAVE_ERR_FILE_NOT_SAVED;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    const bool written = sf_writef_short(f, samples.data(), frames) == frames;
    const bool closed = sf_close(f) == 0;
    // If the write or the close fails, the partial file is removed; an error during removal is
    // ignored.
    if (!written || !closed) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return WAVE_ERR_FILE_NOT_SAVED;
    }
    return WAVE_OK;
}

uint32_t GstWaveBackend::SetDevice(WaveElement element, int input, int output)
{
    Element* e = Find(element);
    if (!e) return WAVE_ERR_INVALID_DEVICE_ID;
    // The output index is checked first. A bad output index fails the whole call and leaves both
    // devices unchanged.
    std::vector<GstDevice*> outputs = ListDevices("Audio/Sink");
    if (output < 0 || static_cast<size_t>(output) >= outputs.size()) {
        UnrefAll(outputs);
        return WAVE_ERR_OUTOFRANGE;
    }
    if (e->outputDevice) gst_object_unref(e->outputDevice);
    // The element takes its own reference before the list's references are dropped.
    e->outputDevice = GST_DEVICE(gst_object_ref(outputs[static_cast<size_t>(output)]));
    UnrefAll(outputs);
    // The input lists differ from the outputs here: an index without an
    // input device keeps the default input rather than failing the output.
    std::vector<GstDevice*> inputs = ListDevices("Audio/Source");
    if (input >= 0 && static_cast<size_t>(input) < inputs.size()) {
        if (e->inputDevice) gst_object_unref(e->inputDevice);
        e->inputDevice = GST_DEVICE(gst_object_ref(inputs[static_cast<size_t>(input)]));
    }
    UnrefAll(inputs);
    return WAVE_OK;
}

std::vector<std::string> GstWaveBackend::OutputDeviceNames()
{
    // Names keep the order and filtering of ListDevices("Audio/Sink"), so an index here selects
    // the same device in SetDevice as long as the device list does not change between the two
    // calls. A device without a display name gives "".
    std::vector<std::string> names;
    if (!m_available) return names;
    std::vector<GstDevice*> devices = ListDevices("Audio/Sink");
    for (GstDevice* d : devices) {
        gchar* name = gst_device_get_display_name(d);
        names.emplace_back(name ? name : "");
        g_free(name);
    }
    UnrefAll(devices);
    return names;
}

}  // namespace platform::gst
