// A throw-away copy of the parts of sysfs and /dev that the port checks read,
// laid out with relative symbolic links the way the kernel lays them out.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class FakeTtyTree {
public:
    FakeTtyTree()
    {
        char pattern[] = "/tmp/portwatch-tree-XXXXXX";
        Root = mkdtemp(pattern);
        std::filesystem::create_directories(Root / "class/tty");
        std::filesystem::create_directories(Root / "dev");
    }
    ~FakeTtyTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }

    std::string SysRoot() const { return (Root / "class/tty").string(); }
    std::string DevRoot() const { return (Root / "dev").string(); }
    std::filesystem::path Dev(const std::string& name) const { return Root / "dev" / name; }

    // A USB serial converter: the tty's device is the usb-serial port, whose
    // driver is the converter's (ftdi_sio, cp210x, ...).
    void AddUsbSerial(const std::string& name, const std::string& driver = "ftdi_sio")
    {
        const std::string port = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/" + name;
        AddDriver(port, "bus/usb-serial/drivers/" + driver);
        AddClassEntry(name, port + "/tty/" + name, port);
    }

    // A CDC ACM modem: the device is the USB interface, driven by cdc_acm.
    void AddCdcAcm(const std::string& name)
    {
        const std::string interface = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
        AddDriver(interface, "bus/usb/drivers/cdc_acm");
        AddClassEntry(name, interface + "/tty/" + name, interface);
    }

    // A virtual console or pseudo terminal: no device at all.
    void AddVirtual(const std::string& name)
    {
        AddClassEntry(name, "devices/virtual/tty/" + name, "");
    }

    // A port of the serial core: driver "serial8250" on older kernels, the
    // serial-base "port" driver on newer ones; each tty has its own device.
    void AddSerialCore(const std::string& name, const std::string& driver)
    {
        const std::string device = driver == "port"
            ? "devices/pnp0/00:00/00:00:0/" + name + "-port"
            : "devices/platform/serial8250/" + name + "-port";
        AddDriver(device, driver == "port" ? "bus/serial-base/drivers/port"
                                           : "bus/platform/drivers/serial8250");
        AddClassEntry(name, device + "/tty/" + name, device);
    }

    void Remove(const std::string& name)
    {
        std::filesystem::remove(Root / "class/tty" / name);
        std::filesystem::remove(Root / "dev" / name);
    }

    void LinkRelative(const std::string& target, const std::string& link)
    {
        const std::filesystem::path at = Root / link;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(
            std::filesystem::relative(Root / target, at.parent_path()), at);
    }

    void AddDriver(const std::string& device, const std::string& driverDir)
    {
        std::filesystem::create_directories(Root / device);
        std::filesystem::create_directories(Root / driverDir);
        if (!std::filesystem::is_symlink(Root / device / "driver"))
            LinkRelative(driverDir, device + "/driver");
    }

    // class/tty/<name> -> the tty's directory, whose "device" link points at
    // the device (none when device is empty).
    void AddClassEntry(const std::string& name, const std::string& ttyDir, const std::string& device)
    {
        std::filesystem::create_directories(Root / ttyDir);
        std::ofstream(Root / ttyDir / "dev") << "4:64\n";
        if (!device.empty())
            LinkRelative(device, ttyDir + "/device");
        LinkRelative(ttyDir, "class/tty/" + name);
    }

    std::filesystem::path Root;
};
