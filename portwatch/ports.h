// Which tty names are serial ports, and the list the window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char* const NoPortsLine;   // "no serial ports found"

// name is an entry of the tty class directory sysRoot; devRoot holds the
// device nodes. The roots are parameters so a fake tree can stand in.
bool isSerialPort(const std::string& name,
                  const std::string& sysRoot = "/sys/class/tty",
                  const std::string& devRoot = "/dev");

// Every serial port of sysRoot, sorted; the single NoPortsLine when none.
std::vector<std::string> listPorts(const std::string& sysRoot = "/sys/class/tty",
                                   const std::string& devRoot = "/dev");

// True when two neighbours must change places: ttyS names first, then the
// rest, trailing numbers compared as numbers, otherwise byte order.
bool portNamesOutOfOrder(const std::string& first, const std::string& second);

// Neighbour-exchange sort with portNamesOutOfOrder, in place.
void sortPortNames(std::vector<std::string>& lines);

// Applies one /dev event to the shown lines: the name's line and the
// NoPortsLine go, a created port is added last, an empty list says NoPortsLine.
void applyDeviceEvent(std::vector<std::string>& lines, uint32_t mask, const std::string& name,
                      const std::string& sysRoot = "/sys/class/tty",
                      const std::string& devRoot = "/dev");
