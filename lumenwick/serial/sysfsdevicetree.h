#pragma once
#include "serial/devicetree.h"

// The kernel's own view, read from sysfs: for machines where udev does not run (a
// container) and, with a root of their own, for tests. The hardware database and udev's
// links other than those found in devRoot are not known here.
class SysfsDeviceTree : public DeviceTree {
public:
    // sysRoot holds class/tty/ and devices/ as /sys does; devRoot holds the nodes.
    explicit SysfsDeviceTree(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    std::vector<TtyDevice> ttys() const override;
    std::optional<TtyDevice> tty(const std::string& name) const override;
    std::string devRoot() const override { return m_devRoot; }

private:
    std::string m_sysRoot;
    std::string m_devRoot;
};
