#pragma once
// Just enough of the Arduino core for the example sketch to compile and run on the
// host: Serial's bytes go to and come from whatever the test hooks up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class HostSerial {
public:
    std::function<void(const std::string&)> sink = [](const std::string&) {};
    std::function<std::string()> source = [] { return std::string(); };

    void begin(unsigned long) {}
    explicit operator bool() const { return true; }
    size_t write(const uint8_t* bytes, size_t count)
    {
        sink(std::string(reinterpret_cast<const char*>(bytes), count));
        return count;
    }
    int available()
    {
        if (m_held.empty())
            m_held = source();
        return int(m_held.size());
    }
    int read()
    {
        if (!available())
            return -1;
        const int b = uint8_t(m_held[0]);
        m_held.erase(0, 1);
        return b;
    }
    size_t print(long value)
    {
        const std::string text = std::to_string(value);
        return write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

private:
    std::string m_held;
};

extern HostSerial Serial;
constexpr int A0 = 14;
int analogRead(int pin);
unsigned long millis();
void delay(unsigned long ms);
