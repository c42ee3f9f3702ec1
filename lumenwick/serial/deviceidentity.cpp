/*
 * Plain string equality decides, so two identical boards without serial numbers count as one.
 */
#include "serial/deviceidentity.h"

bool sameUsbDevice(const DeviceIdentity& a, const DeviceIdentity& b)
{
    return a.isUsb() && b.isUsb() && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.serial == b.serial && a.interfaceNumber == b.interfaceNumber;
}
