#pragma once
// Test helper: a throw-away sysfs and /dev laid out as the kernel lays them out (relative
// symbolic links class/tty/<name> -> ../../devices/..., <tty>/device -> the device, the
// device's driver link, the USB interface and device folders with their attributes), so
// that SysfsDeviceTree reads it as it reads /sys.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

class FakeDeviceTree {
public:
    // What a USB device says of itself. Empty strings are attributes the device lacks.
    struct Usb {
        std::string vendorId;
        std::string productId;
        std::string serial;
        std::string maker;
        std::string product;
        std::string interfaceNumber = "00";
        std::string port = "1-1"; // where on the bus: "1-1", "1-2.3"
    };

    FakeDeviceTree()
    {
        char pattern[] = "/tmp/lumenwick-tree-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "sys/class/tty");
        std::filesystem::create_directories(root / "dev");
    }
    ~FakeDeviceTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    std::string sysRoot() const { return (root / "sys").string(); }
    std::string devRoot() const { return (root / "dev").string(); }
    std::string node(const std::string& name) const { return (root / "dev" / name).string(); }

    // A USB serial converter: the tty's device is the usb-serial port below the interface,
    // and its driver is the converter's (ftdi_sio, cp210x, ch341 ...). Makes the node.
    void addUsbSerial(const std::string& name, const Usb& usb, const std::string& driver = "ftdi_sio")
    {
        const std::string interface = addUsbDevice(name, usb);
        const std::string port = interface + "/" + name;
        addDriver(port, "bus/usb-serial/drivers/" + driver);
        addClassEntry(name, port + "/tty/" + name, port);
    }

    // A board with native USB (CDC ACM): the tty's device is the interface itself.
    void addCdcAcm(const std::string& name, const Usb& usb)
    {
        const std::string interface = addUsbDevice(name, usb);
        addDriver(interface, "bus/usb/drivers/cdc_acm");
        addClassEntry(name, interface + "/tty/" + name, interface);
    }

    // A port of the serial core: driver "serial8250" on older kernels, the serial-base
    // "port" on newer ones, below its controller (driver "ctrl") and the hardware, which
    // has hardwareDriver bound (none when empty). Makes no node: the test decides what
    // stands there.
    void addSerialCore(const std::string& name, const std::string& driver, const std::string& hardwareDriver = "")
    {
        const std::string hardware = hardwareDriver.empty() ? "devices/pnp0/00:01" : "devices/pnp0/00:00";
        const std::string device = driver == "port" ? hardware + "/ctrl/ctrl." + name
                                                    : "devices/platform/serial8250/" + name + "-port";
        addDriver(device, driver == "port" ? "bus/serial-base/drivers/port" : "bus/platform/drivers/serial8250");
        if (driver == "port") {
            addDriver(hardware + "/ctrl", "bus/serial-base/drivers/ctrl");
            if (!hardwareDriver.empty())
                addDriver(hardware, "bus/pnp/drivers/" + hardwareDriver);
        }
        addClassEntry(name, device + "/tty/" + name, device);
        m_owned[name] = device;
    }

    // A tty with no device: a virtual console, the console.
    void addVirtual(const std::string& name) { addClassEntry(name, "devices/virtual/tty/" + name, ""); }

    // The node as a plain file, or as a link to a real one (a pseudo-terminal).
    void addNode(const std::string& name) { std::ofstream(root / "dev" / name) << ""; }
    void linkNode(const std::string& name, const std::string& target)
    {
        std::filesystem::remove(root / "dev" / name);
        std::filesystem::create_symlink(target, root / "dev" / name);
    }
    // dev/serial/by-id/<link> -> ../../<name>, as udev makes them.
    void addByIdLink(const std::string& link, const std::string& name)
    {
        std::filesystem::create_directories(root / "dev/serial/by-id");
        std::filesystem::create_symlink("../../" + name, root / "dev/serial/by-id" / link);
    }

    // The device unplugged: its class entry, node and device folder go.
    void remove(const std::string& name)
    {
        std::error_code ignored;
        std::filesystem::remove(root / "sys/class/tty" / name, ignored);
        std::filesystem::remove(root / "dev" / name, ignored);
        if (m_owned.count(name))
            std::filesystem::remove_all(root / "sys" / m_owned[name], ignored);
        m_owned.erase(name);
    }

    void linkRelative(const std::string& target, const std::string& link)
    {
        const std::filesystem::path at = root / "sys" / link;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(std::filesystem::relative(root / "sys" / target, at.parent_path()), at);
    }

    void addDriver(const std::string& device, const std::string& driverDir)
    {
        std::filesystem::create_directories(root / "sys" / device);
        std::filesystem::create_directories(root / "sys" / driverDir);
        if (!std::filesystem::is_symlink(root / "sys" / device / "driver"))
            linkRelative(driverDir, device + "/driver");
    }

    // class/tty/<name> -> the tty's folder, whose "device" link leads to the device (none
    // when device is empty).
    void addClassEntry(const std::string& name, const std::string& ttyDir, const std::string& device)
    {
        std::filesystem::create_directories(root / "sys" / ttyDir);
        std::ofstream(root / "sys" / ttyDir / "dev") << "166:0\n";
        std::ofstream(root / "sys" / ttyDir / "uevent") << "MAJOR=166\nMINOR=0\nDEVNAME=" << name << "\n";
        if (!device.empty())
            linkRelative(device, ttyDir + "/device");
        linkRelative(ttyDir, "class/tty/" + name);
    }

    std::filesystem::path root;

private:
    // The USB device folder with its interface below it; returns the interface's folder.
    std::string addUsbDevice(const std::string& name, const Usb& usb)
    {
        const std::string device = "devices/pci0000:00/0000:00:14.0/usb1/" + usb.port;
        const std::string interface = device + "/" + usb.port + ":1." + std::to_string(std::stoi(usb.interfaceNumber, nullptr, 16));
        std::filesystem::create_directories(root / "sys" / interface);
        attribute(device, "idVendor", usb.vendorId);
        attribute(device, "idProduct", usb.productId);
        attribute(device, "serial", usb.serial);
        attribute(device, "manufacturer", usb.maker);
        attribute(device, "product", usb.product);
        attribute(interface, "bInterfaceNumber", usb.interfaceNumber);
        addNode(name);
        m_owned[name] = device;
        return interface;
    }

    void attribute(const std::string& dir, const std::string& name, const std::string& value)
    {
        if (!value.empty())
            std::ofstream(root / "sys" / dir / name) << value << "\n";
    }

    std::map<std::string, std::string> m_owned; // tty name -> the folder its removal takes
};
