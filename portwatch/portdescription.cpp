/*
 * Describes a port by following its tty's device link and reading the attribute files found on the
 * way up the device tree. describePort tries USB first through findUsb, and where that finds no
 * usable ids it falls back on driverLine, which names a driver. Nothing is kept between calls, so
 * each one reads the current state.
 */
#include "portdescription.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, the same as an empty attribute.
std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

struct Usb {
    std::string vendorId, productId, serial, maker, product, interfaceNumber;
};

// The nearest interface and USB device above the tty's device, never above the sysfs
// root (the folder that holds class/).
bool findUsb(const fs::path& device, const fs::path& sysfsRoot, Usb& usb)
{
    std::error_code error;
    // The second test ends the climb at the file system's root, which is its own parent, should
    // sysfsRoot not lie above the device.
    for (fs::path dir = device; dir != sysfsRoot && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (usb.interfaceNumber.empty() && fs::exists(dir / "bInterfaceNumber", error))
            usb.interfaceNumber = firstLine(dir / "bInterfaceNumber");
        if (fs::exists(dir / "idVendor", error)) {
            usb.vendorId = firstLine(dir / "idVendor");
            usb.productId = firstLine(dir / "idProduct");
            usb.serial = firstLine(dir / "serial");
            usb.maker = firstLine(dir / "manufacturer");
            usb.product = firstLine(dir / "product");
            // The climb ends at the first USB device even when an id is missing; further up it
            // could describe a hub instead.
            return !usb.vendorId.empty() && !usb.productId.empty();
        }
    }
    return false;
}

std::string byIdName(const std::string& name, const std::string& devRoot)
{
    std::error_code error;
    const fs::path node = fs::canonical(fs::path(devRoot) / name, error);
    if (error)
        return "";
    // Without a by-id folder the iterator starts at its end, so the loop is skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(devRoot) / "serial/by-id", error)) {
        std::error_code unresolved;
        if (fs::canonical(entry.path(), unresolved) == node && !unresolved)
            return entry.path().filename().string();
    }
    return "";
}

// "0a" gives 10; empty or unreadable text gives 0, which describePort leaves out.
int interfaceOf(const std::string& hex)
{
    try {
        return hex.empty() ? 0 : std::stoi(hex, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

bool onSerialBaseBus(const fs::path& driver)
{
    // For bus/serial-base/drivers/port, two steps up is the bus's folder.
    return driver.parent_path().parent_path().filename() == "serial-base";
}

// What a port without USB is: its driver, or, for the serial core's own "port" driver
// (which says nothing of the hardware), the driver of the first device above it off the
// serial-base bus; a built-in UART where none is bound.
std::string driverLine(const fs::path& device)
{
    std::error_code error;
    const fs::path driver = fs::canonical(device / "driver", error);
    if (error)
        return "";
    if (!onSerialBaseBus(driver))
        return "driver " + driver.filename().string();
    for (fs::path p = device.parent_path(); p.has_relative_path(); p = p.parent_path()) {
        const fs::path above = fs::canonical(p / "driver", error);
        // A parent without a driver ends the search, so a driver bound further up is not taken for
        // the port's own.
        if (error)
            break;
        if (!onSerialBaseBus(above))
            return "driver " + above.filename().string();
    }
    return "built-in UART";
}

} // namespace

std::string describePort(const std::string& name, const std::string& sysRoot, const std::string& devRoot)
{
    // The name becomes part of a path, so it must be a single component that stays inside sysRoot.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "";
    std::error_code error;
    const fs::path device = fs::canonical(fs::path(sysRoot) / name / "device", error);
    if (error)
        return "";
    // Resolved like device, because findUsb compares the two paths; /sys/class/tty gives /sys.
    const fs::path sysfsRoot = fs::canonical(fs::path(sysRoot) / "../..", error);
    Usb usb;
    if (error || !findUsb(device, sysfsRoot, usb))
        return driverLine(device);
    std::string line = usb.product;
    // A maker without a product stands alone, without brackets.
    if (!usb.maker.empty())
        line += line.empty() ? usb.maker : " (" + usb.maker + ")";
    if (line.empty())
        line = "USB device " + usb.vendorId + ":" + usb.productId;
    if (const int interface = interfaceOf(usb.interfaceNumber); interface != 0)
        line += ", interface " + std::to_string(interface);
    if (!usb.serial.empty())
        line += ", serial " + usb.serial;
    if (const std::string link = byIdName(name, devRoot); !link.empty())
        line += ", by-id " + link;
    return line;
}
