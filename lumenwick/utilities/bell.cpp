#include "utilities/bell.h"

#include "utilities/tone.h"

#include <cstdio>
#include <string>

namespace {
constexpr uint8_t MaxWaiting = 16;
constexpr int32_t BellFrequency = 420, BellDuration = 102; // Hz, ms
} // namespace

Bell::~Bell()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void Bell::ring()
{
    {
        // Under the lock, so the thread cannot miss the wake-up between its check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        uint8_t c = m_count.load();
        while (c < MaxWaiting && !m_count.compare_exchange_weak(c, uint8_t(c + 1))) {
        }
    }
    m_wake.notify_one();
}

void Bell::stepVolume(int delta)
{
    int v = int(m_volume.load()) + delta;
    if (v < 1)
        v = 0;
    if (v > 100)
        v = 100;
    m_volume.store(uint8_t(v));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count.store(1);
    }
    m_wake.notify_one();
}

void Bell::setVolume(int volume) { m_volume.store(uint8_t(volume < 0 ? 0 : volume > 100 ? 100 : volume)); }

void Bell::lowerCount()
{
    uint8_t c = m_count.load();
    while (c > 0 && !m_count.compare_exchange_weak(c, uint8_t(c - 1))) {
    }
}

bool Bell::step()
{
    if (m_count.load() == 0)
        return false;
    const uint8_t volume = m_volume.load();
    std::string failure;
    // A machine without sound is told once, on the console it was started from; every bell
    // after that stays silent without a word.
    if (volume != 0 && !playTone(BellFrequency, BellDuration, volume, true, &failure) && !m_silenceReported) {
        m_silenceReported = true;
        std::fprintf(stderr, "Lumenwick: the bell is silent: %s\n", failure.c_str());
        std::fflush(stderr);
    }
    lowerCount();
    return true;
}

void Bell::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&Bell::run, this);
}

void Bell::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_count.load() != 0; });
            if (m_stopping)
                return;
        }
        step();
    }
}
