/*
 * Holds the fixed texts of the link's boxes and builds the one that has to name a path. The
 * header's extern declarations give the const arrays external linkage; without that include they
 * would be private to this unit.
 */
#include "session/linkmessages.h"

// The rates are plain text, so a change in what the line accepts has to be copied here by hand.
const char InvalidBaudMessage[] = "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
                                  "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
                                  "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
                                  "      38400, 57600, 115200, 230400, 460800      \r"
                                  "      500000, 576000, 921600, 1000000, 1152000,      \r"
                                  "      1500000, 2000000, 2500000, 3000000, 3500000, 4000000      \r";

std::string deviceMissingMessage(const std::string& path)
{
    // A std::string rather than a literal, since two literals cannot be joined with +.
    const std::string s = "      ";
    return "\r" + s + "Serial device symlink missing:" + s + "\r" + s + path + s + "\r\r" + s +
           "If you are using a USB to serial bridge," + s + "\r" + s + "please check that the USB cable has not" + s +
           "\r" + s + "been unplugged." + s + "\r";
}

// Its leading return, after a text that already ends in one, leaves a blank row between;
// sessiontest.h repeats this wording and must change with it.
const char ReconnectLine[] = "\r      Lumenwick reconnects when the device comes back.      \r";

// Only the rfc2217 row offers a rate.
const char InvalidNetworkPortMessage[] = "\r      Invalid network port entered      \r\r      Network ports are:      \r"
                                         "      tcp://host:port      \r"
                                         "      rfc2217://host:port   [ : baud rate ]      \r";

const char NetworkReconnectLine[] = "\r      Lumenwick reconnects when the server answers again.      \r";
