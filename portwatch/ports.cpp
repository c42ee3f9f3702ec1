#include "ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

const char* const NoPortsLine = "no serial ports found";

namespace {

// The serial core owns placeholder ports without hardware; on older kernels
// their driver link names "serial8250", on newer ones the serial-base "port".
bool isSerialCoreDriver(const std::string& driver)
{
    return driver == "serial8250" || driver == "port";
}

// Opens an existing node only: O_CREAT would leave a stray file in /dev when
// the device vanished between the sysfs check and the open.
bool probeUart(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

std::string padTrailingNumber(const std::string& text, size_t length)
{
    size_t digitsStart = text.size();
    while (digitsStart > 0 && text[digitsStart - 1] >= '0' && text[digitsStart - 1] <= '9')
        --digitsStart;
    std::string padded = text;
    padded.insert(digitsStart, length - text.size(), '0');
    return padded;
}

// 1-based position of "ttyS", 0 when absent.
size_t ttySPosition(const std::string& text)
{
    const size_t at = text.find("ttyS");
    return at == std::string::npos ? 0 : at + 1;
}

}  // namespace

bool isSerialPort(const std::string& name, const std::string& sysRoot, const std::string& devRoot)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const std::string entry = sysRoot + "/" + name;
    struct stat info;
    if (stat((entry + "/device/driver").c_str(), &info) != 0)
        return false;   // no driver: a virtual console, a pseudo terminal
    if (lstat((entry + "/device").c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    char target[PATH_MAX];
    const ssize_t length = readlink((entry + "/device/driver").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    const std::string link(target, static_cast<size_t>(length));
    const size_t slash = link.rfind('/');
    const std::string driver = slash == std::string::npos ? link : link.substr(slash + 1);
    if (!isSerialCoreDriver(driver))
        return true;   // USB, CDC and other drivers only exist with their hardware
    return probeUart(devRoot + "/" + name);
}

std::vector<std::string> listPorts(const std::string& sysRoot, const std::string& devRoot)
{
    std::vector<std::string> lines;
    if (DIR* dir = opendir(sysRoot.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (isSerialPort(entry->d_name, sysRoot, devRoot))
                lines.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    if (lines.empty())
        lines.emplace_back(NoPortsLine);
    sortPortNames(lines);
    return lines;
}

bool portNamesOutOfOrder(const std::string& first, const std::string& second)
{
    // Compare copies with the shorter one's trailing number widened by
    // zeros, so ttyS2 meets ttyS10 as ttyS02.
    std::string a = first;
    std::string b = second;
    if (a.size() < b.size())
        a = padTrailingNumber(a, b.size());
    else if (b.size() < a.size())
        b = padTrailingNumber(b, a.size());
    const size_t pa = ttySPosition(a);
    const size_t pb = ttySPosition(b);
    return (pb == 1 && pa != 1) || (pa == pb && a > b);
}

void sortPortNames(std::vector<std::string>& lines)
{
    if (lines.size() < 2)
        return;
    bool exchanged;
    do {
        exchanged = false;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (portNamesOutOfOrder(lines[i], lines[i + 1])) {
                std::swap(lines[i], lines[i + 1]);
                exchanged = true;
            }
        }
    } while (exchanged);
}

void applyDeviceEvent(std::vector<std::string>& lines, uint32_t mask, const std::string& name,
                      const std::string& sysRoot, const std::string& devRoot)
{
    auto eraseFirst = [&lines](const std::string& line) {
        const auto found = std::find(lines.begin(), lines.end(), line);
        if (found != lines.end())
            lines.erase(found);
    };
    eraseFirst(NoPortsLine);
    eraseFirst(name);
    // Not sorted in: a new device shows at the bottom where the user looks.
    if ((mask & IN_CREATE) && isSerialPort(name, sysRoot, devRoot))
        lines.push_back(name);
    if (lines.empty())
        lines.emplace_back(NoPortsLine);
}
