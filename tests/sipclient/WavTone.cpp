// sip_wav_tone FILE HZ: measures a recorded call: prints its length in
// seconds, its loudness (RMS, 16-bit scale) and the share of its power that
// lies at HZ (0..1, by the Goertzel filter over 20 ms blocks).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: sip_wav_tone FILE HZ\n", stderr);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const double hz = std::atof(argv[2]);
    std::vector<short> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);

    const size_t block = static_cast<size_t>(info.samplerate / 50);  // 20 ms
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / info.samplerate);
    double total = 0, atTone = 0;
    std::vector<double> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) mono[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * info.channels)];
    for (size_t start = 0; block > 0 && start + block <= mono.size(); start += block) {
        double s1 = 0, s2 = 0, energy = 0;
        for (size_t i = start; i < start + block; ++i) {
            const double s = mono[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
            energy += mono[i] * mono[i];
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;  // |X(hz)|^2
        // A pure tone of amplitude A over N samples: |X|^2 = (A N / 2)^2 and
        // energy = A^2 N / 2, so 2 |X|^2 / N is the energy at the tone.
        atTone += 2.0 * power / static_cast<double>(block);
        total += energy;
    }
    const double seconds = info.samplerate > 0 ? static_cast<double>(got) / info.samplerate : 0;
    const double rms = got > 0 ? std::sqrt(total / static_cast<double>(got)) : 0;
    std::printf("seconds=%.2f rms=%.0f share=%.2f\n", seconds, rms, total > 0 ? atTone / total : 0.0);
    return 0;
}
