// A throw-away copy of the parts of sysfs and /dev that the port checks read,
// laid out with relative symbolic links the way the kernel lays them out.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

class FakeTtyTree {
public:
    FakeTtyTree()
    {
        char pattern[] = "/tmp/portwatch-tree-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "class/tty");
        std::filesystem::create_directories(root / "dev");
    }
    ~FakeTtyTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string sysRoot() const { return (root / "class/tty").string(); }
    std::string devRoot() const { return (root / "dev").string(); }
    std::filesystem::path dev(const std::string& name) const { return root / "dev" / name; }

    // A USB serial converter: the tty's device is the usb-serial port, whose
    // driver is the converter's (ftdi_sio, cp210x, ...).
    void addUsbSerial(const std::string& name, const std::string& driver = "ftdi_sio")
    {
        const std::string port = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/" + name;
        addDriver(port, "bus/usb-serial/drivers/" + driver);
        addClassEntry(name, port + "/tty/" + name, port);
    }

    // A CDC ACM modem: the device is the USB interface, driven by cdc_acm.
    void addCdcAcm(const std::string& name)
    {
        const std::string interface = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
        addDriver(interface, "bus/usb/drivers/cdc_acm");
        addClassEntry(name, interface + "/tty/" + name, interface);
    }

    // What a USB device says of itself; empty strings are attributes it lacks.
    struct UsbStrings {
        std::string vendorId, productId, serial, maker, product;
        std::string interfaceNumber = "00";
        std::string port = "1-5"; // where on the bus; addUsbSerial and addCdcAcm use 1-1 and 1-2
    };

    // A converter or a board with native USB (cdc_acm) that reports the strings given,
    // each on a USB device of its own.
    void addUsbPort(const std::string& name, const UsbStrings& usb, const std::string& driver)
    {
        const std::string device = "devices/pci0000:00/0000:00:14.0/usb1/" + usb.port;
        const std::string interface =
            device + "/" + usb.port + ":1." + std::to_string(std::stoi(usb.interfaceNumber, nullptr, 16));
        std::filesystem::create_directories(root / interface);
        const std::pair<const char*, std::string> attributes[] = {
            {"idVendor", usb.vendorId},  {"idProduct", usb.productId}, {"serial", usb.serial},
            {"manufacturer", usb.maker}, {"product", usb.product},
        };
        for (const auto& [file, value] : attributes)
            if (!value.empty())
                std::ofstream(root / device / file) << value << "\n";
        std::ofstream(root / interface / "bInterfaceNumber") << usb.interfaceNumber << "\n";
        std::ofstream(dev(name)) << "";
        if (driver == "cdc_acm") {
            addDriver(interface, "bus/usb/drivers/cdc_acm");
            addClassEntry(name, interface + "/tty/" + name, interface);
        } else {
            addDriver(interface + "/" + name, "bus/usb-serial/drivers/" + driver);
            addClassEntry(name, interface + "/" + name + "/tty/" + name, interface + "/" + name);
        }
    }

    // dev/serial/by-id/<link> -> ../../<name>, as udev makes them.
    void addByIdLink(const std::string& link, const std::string& name)
    {
        std::filesystem::create_directories(root / "dev/serial/by-id");
        std::filesystem::create_symlink("../../" + name, root / "dev/serial/by-id" / link);
    }

    // A virtual console or pseudo terminal: no device at all.
    void addVirtual(const std::string& name)
    {
        addClassEntry(name, "devices/virtual/tty/" + name, "");
    }

    // A port of the serial core: driver "serial8250" on older kernels, the
    // serial-base "port" driver on newer ones, below its controller (driver
    // "ctrl") and the hardware, which has hardwareDriver bound (none when
    // empty); each tty has its own device.
    void addSerialCore(const std::string& name, const std::string& driver,
                       const std::string& hardwareDriver = "")
    {
        const std::string hardware = hardwareDriver.empty() ? "devices/pnp0/00:01"
                                                            : "devices/pnp0/00:00";
        const std::string device = driver == "port"
            ? hardware + "/ctrl/" + name + "-port"
            : "devices/platform/serial8250/" + name + "-port";
        addDriver(device, driver == "port" ? "bus/serial-base/drivers/port"
                                           : "bus/platform/drivers/serial8250");
        if (driver == "port") {
            addDriver(hardware + "/ctrl", "bus/serial-base/drivers/ctrl");
            if (!hardwareDriver.empty())
                addDriver(hardware, "bus/pnp/drivers/" + hardwareDriver);
        }
        addClassEntry(name, device + "/tty/" + name, device);
    }

    void remove(const std::string& name)
    {
        std::filesystem::remove(root / "class/tty" / name);
        std::filesystem::remove(root / "dev" / name);
    }

    void linkRelative(const std::string& target, const std::string& link)
    {
        const std::filesystem::path at = root / link;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(
            std::filesystem::relative(root / target, at.parent_path()), at);
    }

    void addDriver(const std::string& device, const std::string& driverDir)
    {
        std::filesystem::create_directories(root / device);
        std::filesystem::create_directories(root / driverDir);
        if (!std::filesystem::is_symlink(root / device / "driver"))
            linkRelative(driverDir, device + "/driver");
    }

    // class/tty/<name> -> the tty's directory, whose "device" link points at
    // the device (none when device is empty).
    void addClassEntry(const std::string& name, const std::string& ttyDir, const std::string& device)
    {
        std::filesystem::create_directories(root / ttyDir);
        std::ofstream(root / ttyDir / "dev") << "4:64\n";
        if (!device.empty())
            linkRelative(device, ttyDir + "/device");
        linkRelative(ttyDir, "class/tty/" + name);
    }

    std::filesystem::path root;
};
