// Writes the program's own sound files into the directory given as the only
// argument: "tone.wav" (dial tone), "notify.wav" (call waiting beeps) and
// "error.wav" (three rising tones). 8000 Hz, mono, 16 bit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>

namespace {

constexpr int kRate = 8000;  // Hz
constexpr double kPi = 3.14159265358979323846;

struct Segment {
    double freqA;  // Hz; 0 = silence
    double freqB;  // Hz; second tone mixed in, 0 = none
    int ms;
};

std::vector<short> Render(const std::vector<Segment>& segments, double level)
{
    std::vector<short> out;
    for (const Segment& s : segments) {
        const int n = s.ms * kRate / 1000;
        const int fade = kRate / 200;  // 5 ms ramps keep the tones free of clicks
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double v = 0.0;
            if (s.freqA > 0) v += std::sin(2 * kPi * s.freqA * t);
            if (s.freqB > 0) v = (v + std::sin(2 * kPi * s.freqB * t)) / 2;
            const double ramp = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
            out.push_back(static_cast<short>(v * ramp * level * 32767));
        }
    }
    return out;
}

bool Write(const std::string& path, const std::vector<short>& samples)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const bool ok = sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                    static_cast<sf_count_t>(samples.size());
    return sf_close(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Dial tone: 350 Hz + 440 Hz, continuous, 30 s (the first key stops it).
    const auto tone = Render({{350, 440, 30000}}, 0.4);
    // Notice of a PSTN call during a VoIP call: two short beeps.
    const auto notify = Render({{440, 0, 200}, {0, 0, 150}, {440, 0, 200}, {0, 0, 200}}, 0.5);
    // Call error: three rising tones.
    const auto error = Render({{950, 0, 330}, {1400, 0, 330}, {1800, 0, 330}, {0, 0, 100}}, 0.5);
    const bool ok = Write(dir + "/tone.wav", tone) && Write(dir + "/notify.wav", notify) && Write(dir + "/error.wav", error);
    return ok ? 0 : 1;
}
