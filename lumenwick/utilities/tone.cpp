#include "utilities/tone.h"

#include <alsa/asoundlib.h>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>

namespace {

constexpr int SampleRate = 48000;
constexpr int BlockSamples = 9600; // 200 ms
constexpr int MinWrite = 2400;     // 50 ms: a short tone is followed by silence up to this
constexpr int Ramp = 480;          // 10 ms attack and release
constexpr int PulseSamples = 120;  // 2.5 ms on, 2.5 ms off

// ALSA writes every error it meets to the console, some eight lines for one missing card,
// and the bell would do that for every BEL. The bell says why it is silent itself, once.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void toneInit(ToneGenerator& gen, int32_t frequency, int32_t duration, int32_t volume, bool pulsed)
{
    // 64-bit throughout: the absolute value of INT32_MIN and duration x 48 do not fit 32 bits.
    int64_t f = std::llabs(int64_t(frequency));
    int64_t d = std::llabs(int64_t(duration));
    int64_t v = std::llabs(int64_t(volume));
    if (f < 20)
        f = 20;
    if (d < 50)
        d = 50;
    if (v > 100)
        v = 100;
    for (int k = 0; k < 360; ++k)
        gen.sine[k] = int8_t(std::nearbyint(std::sin(k * std::numbers::pi / 180.0) * double(v)));
    gen.frequency = f;
    gen.remaining = d * (SampleRate / 1000);
    gen.elapsed = 0;
    gen.phase = 0;
    gen.accumulator = 0;
    gen.pulsed = pulsed;
}

bool nextToneWrite(ToneGenerator& gen, int& n)
{
    if (gen.remaining <= 0)
        return false;
    int tone = 0;
    const int64_t step = gen.frequency * 360;
    for (int j = 0; j < BlockSamples; ++j) {
        if (gen.remaining <= 0) {
            gen.block[j] = 128;
        } else {
            int v = gen.sine[gen.phase];
            int s;
            if (gen.elapsed < Ramp)
                s = int(v * gen.elapsed / Ramp) + 128;
            else if (gen.remaining < Ramp)
                s = int(v * gen.remaining / Ramp) + 128;
            else
                s = v + 128;
            if (gen.pulsed && (gen.elapsed / PulseSamples) % 2 == 1)
                s = 128;
            gen.block[j] = uint8_t(s);
            ++tone;
        }
        // Subtracting 48000 until the accumulator is no longer positive, in one step, so that
        // a very high frequency cannot spin here.
        gen.accumulator += step;
        if (gen.accumulator > 0) {
            int64_t k = (gen.accumulator + SampleRate - 1) / SampleRate;
            gen.accumulator -= k * SampleRate;
            gen.phase = int((gen.phase + k) % 360);
        }
        ++gen.elapsed;
        --gen.remaining;
    }
    n = tone < MinWrite ? MinWrite : tone;
    return true;
}

std::vector<std::vector<uint8_t>> toneBlocks(int32_t frequency, int32_t duration, int32_t volume,
                                             bool pulsed)
{
    std::vector<std::vector<uint8_t>> writes;
    ToneGenerator gen;
    toneInit(gen, frequency, duration, volume, pulsed);
    int n = 0;
    while (nextToneWrite(gen, n))
        writes.emplace_back(gen.block, gen.block + n);
    return writes;
}

bool playTone(int32_t frequency, int32_t duration, int32_t volume, bool pulsed, std::string* failure)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietErrors); });
    snd_pcm_t* pcm = nullptr;
    if (const int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0); err < 0) {
        if (failure)
            *failure = std::string("cannot open the sound device \"default\": ") + snd_strerror(err);
        return false;
    }
    if (const int err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate, 1,
                                           500000);
        err < 0) {
        if (failure)
            *failure = std::string("the sound device \"default\" refused the tone's format: ") + snd_strerror(err);
        snd_pcm_close(pcm);
        return false;
    }
    ToneGenerator gen;
    toneInit(gen, frequency, duration, volume, pulsed);
    int n = 0;
    while (nextToneWrite(gen, n)) {
        // A short write is accepted as it is: the bell is not worth a retry.
        snd_pcm_sframes_t r = snd_pcm_writei(pcm, gen.block, snd_pcm_uframes_t(n));
        if (r < 0 && snd_pcm_recover(pcm, int(r), 0) < 0)
            break;
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
}
