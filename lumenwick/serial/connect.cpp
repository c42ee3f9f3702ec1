/*
 * Turns the user's connect, disconnect and toggle commands into calls on the serial link.
 * PortEntry holds the text "port" or "port:baud" between calls; ConnectCommand refreshes it from
 * the last port, optionally lets the user edit it, then splits it and opens the port.
 * PresenceCheck closes a link whose path has gone.
 */
#include "serial/connect.h"

#include "serial/serial.h"
#include "shell/dialogs.h"
#include "shell/numbers.h"

#include <QString>
#include <unistd.h>

std::string PortEntry = "/dev/tty";

// Around the modal prompt the window shows its keyboard-focus marker; the window
// installs these.
void (*ConnectPromptOpening)() = nullptr;
void (*ConnectPromptClosed)() = nullptr;

static const char InvalidBaudMessage[] =
    "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
    "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
    "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
    "      38400, 57600, 115200, 230400, 460800      \r";

// The text after the colon as a whole signed 32-bit integer; -1 when it is not one.
static int32_t ParseBaud(const std::string& text)
{
    int32_t rate;
    return ParseDecimalInt32(text, rate) ? rate : -1;
}

void ConnectCommand(bool prompt)
{
    // A remembered port replaces whatever PortEntry held: "/dev/ttyUSB0" and 9600 become
    // "/dev/ttyUSB0:9600", which the parsing below takes apart again.
    if (!LastPort.empty())
        PortEntry = LastPort + ":" + std::to_string(LastBaud);
    if (prompt) {
        if (ConnectPromptOpening)
            ConnectPromptOpening();
        QString text = QString::fromStdString(PortEntry);
        bool ok = PromptText(QStringLiteral("CONNECT"),
                             QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"), text);
        if (ConnectPromptClosed)
            ConnectPromptClosed();
        // Cancelling leaves PortEntry as it was offered and opens nothing.
        if (!ok)
            return;
        PortEntry = text.toStdString();
    }
    // Spaces go first, so "/dev/ttyUSB0 : 9600" yields the port "/dev/ttyUSB0" and the rate 9600.
    std::string cleaned;
    for (char c : PortEntry)
        if (c != ' ')
            cleaned += c;
    PortEntry = cleaned;

    const size_t colon = PortEntry.find(':');
    if (colon == std::string::npos) {
        SerialOpen(PortEntry, 38400, 8, 0, 1);
        return;
    }
    // Text that is no number arrives as -1 and takes the same IsValidBaud test as a number.
    const int32_t rate = ParseBaud(PortEntry.substr(colon + 1));
    if (IsValidBaud(rate))
        SerialOpen(PortEntry.substr(0, colon), rate, 8, 0, 1);
    else
        ShowMessage(InvalidBaudMessage);
}

void DisconnectCommand()
{
    if (LinkState == Connected)
        SerialClose();
}

void ToggleConnection()
{
    if (LinkState == Connected)
        SerialClose();
    else if (!LastPort.empty())
        ConnectCommand(false);
}

void PresenceCheck()
{
    // access() follows links, so a symlink whose target has vanished counts as missing too.
    if (LinkState != Connected || access(LinkPort.c_str(), F_OK) == 0)
        return;
    // Copied before closing, so the message names the path whatever SerialClose does to LinkPort.
    const std::string path = LinkPort;
    SerialClose();
    ShowMessage("\r      Serial device symlink missing:      \r      " + path + "      " + "\r" + "\r" +
                "      " + "If you are using a USB to serial bridge," + "      " + "\r" + "      " +
                "please check that the USB cable has not" + "      " + "\r" + "      " + "been unplugged." +
                "      " + "\r");
}

void ResetConnectState() { PortEntry = "/dev/tty"; }
