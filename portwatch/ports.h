// Which tty names are serial ports, and the list the window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char* const NoPortsLine;   // "no serial ports found"

// name is an entry of the tty class directory sysRoot; devRoot holds the
// device nodes. The roots are parameters so a fake tree can stand in.
bool IsSerialPort(const std::string& name,
                  const std::string& sysRoot = "/sys/class/tty",
                  const std::string& devRoot = "/dev");

// Every serial port of sysRoot, sorted; the single NoPortsLine when none.
std::vector<std::string> ListPorts(const std::string& sysRoot = "/sys/class/tty",
                                   const std::string& devRoot = "/dev");

// True when two neighbours must change places: ttyS names first, then the
// rest, trailing numbers compared as numbers, otherwise byte order.
bool PortNamesOutOfOrder(const std::string& first, const std::string& second);

// Neighbour-exchange sort with PortNamesOutOfOrder, in place.
void SortPortNames(std::vector<std::string>& lines);

// Applies one /dev event to the shown lines: the name's line and the
// NoPortsLine go, a created port is added last, an empty list says NoPortsLine.
void ApplyDeviceEvent(std::vector<std::string>& lines, uint32_t mask, const std::string& name,
                      const std::string& sysRoot = "/sys/class/tty",
                      const std::string& devRoot = "/dev");
