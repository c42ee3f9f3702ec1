#include "serial/sysfsdevicetree.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An attribute's first line without its line end, "" when it cannot be read.
std::string attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// DEVNAME from the tty's uevent: the node's name under /dev when it differs from the
// class name; the class name otherwise.
std::string nodeName(const fs::path& entry, const std::string& name)
{
    std::ifstream in(entry / "uevent");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8)
            return line.substr(8);
    return name;
}

// Fills the USB fields from the nearest interface and USB device above the tty's
// device, without leaving the sysfs root.
void readUsb(const fs::path& device, const fs::path& sysRoot, DeviceIdentity& identity)
{
    std::error_code error;
    for (fs::path dir = device; !dir.empty() && dir != sysRoot && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (identity.interfaceNumber.empty() && fs::exists(dir / "bInterfaceNumber", error))
            identity.interfaceNumber = attribute(dir / "bInterfaceNumber");
        if (fs::exists(dir / "idVendor", error)) {
            identity.vendorId = attribute(dir / "idVendor");
            identity.productId = attribute(dir / "idProduct");
            identity.serial = attribute(dir / "serial");
            identity.maker = attribute(dir / "manufacturer");
            identity.product = attribute(dir / "product");
            return;
        }
    }
    identity.interfaceNumber.clear(); // an interface without a USB device above it is none
}

// A driver of the serial core's own bus (its "port" and "ctrl" drivers).
bool onSerialBaseBus(const fs::path& driver) { return driver.parent_path().parent_path().filename() == "serial-base"; }

// The driver of the hardware a serial-core port belongs to: the serial-base bus's own
// devices (the port, its controller) stand between, and the first ancestor off that bus
// is the hardware.
std::string hardwareDriverAbove(const fs::path& device)
{
    std::error_code error;
    for (fs::path p = device.parent_path(); p.has_relative_path(); p = p.parent_path()) {
        const fs::path driver = fs::canonical(p / "driver", error);
        if (error)
            return ""; // the first off the bus has no driver
        if (!onSerialBaseBus(driver))
            return driver.filename().string();
    }
    return "";
}

} // namespace

SysfsDeviceTree::SysfsDeviceTree(std::string sysRoot, std::string devRoot)
    : m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot))
{
}

std::vector<TtyDevice> SysfsDeviceTree::ttys() const
{
    std::vector<TtyDevice> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(m_sysRoot) / "class/tty", error))
        if (std::optional<TtyDevice> device = tty(entry.path().filename().string()))
            found.push_back(std::move(*device));
    return found;
}

std::optional<TtyDevice> SysfsDeviceTree::tty(const std::string& name) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    const fs::path entry = fs::path(m_sysRoot) / "class/tty" / name;
    if (!fs::exists(entry, error))
        return std::nullopt;
    TtyDevice tty;
    tty.name = name;
    tty.node = (fs::path(m_devRoot) / nodeName(entry, name)).string();
    tty.appearedUs = nodeChangedUs(tty.node);
    const fs::path device = fs::canonical(entry / "device", error);
    if (!error) {
        // A driver link that leads nowhere is no driver.
        const fs::path driver = fs::canonical(device / "driver", error);
        if (!error) {
            tty.identity.driver = driver.filename().string();
            if (onSerialBaseBus(driver))
                tty.identity.hardwareDriver = hardwareDriverAbove(device);
        }
        const fs::path root = fs::canonical(m_sysRoot, error);
        if (!error)
            readUsb(device, root, tty.identity);
    }
    if (tty.identity.isUsb())
        tty.identity.byIdName = byIdNameOf(tty.node, m_devRoot);
    return tty;
}
