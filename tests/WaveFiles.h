// Small mono 16-bit wave files for the tests of the sound paths.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline void WriteWaveSamples(const std::string& path, uint32_t ms, int rate, bool tone)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    std::vector<short> samples(static_cast<size_t>(ms) * static_cast<size_t>(rate) / 1000, 0);
    if (tone)  // a loud sawtooth, far from silence
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i % 50) * 400 - 10000);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// Silence of `ms` milliseconds.
inline void WriteWave(const std::string& path, uint32_t ms, int rate = 8000)
{
    WriteWaveSamples(path, ms, rate, false);
}

// A tone of `ms` milliseconds.
inline void WriteTone(const std::string& path, uint32_t ms, int rate = 22050)
{
    WriteWaveSamples(path, ms, rate, true);
}

}  // namespace test_support
