/*
 * Carries out the user's connect, disconnect and toggle commands on the serial link. A connect
 * takes the entry text through fixed steps: refresh it from the remembered port, let the user edit
 * it if asked to, strip its spaces, parse it, then open the link. Cancelling or a failed parse
 * ends the run before the link is touched. The toggle takes the same path without the prompt.
 */
#include "shell/connection.h"

#include "serial/portentry.h"
#include "serial/seriallink.h"
#include "shell/dialogs.h"

#include <QString>

namespace {

const char InvalidBaudMessage[] = "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
                                  "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
                                  "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
                                  "      38400, 57600, 115200, 230400, 460800      \r";

std::string deviceMissingMessage(const std::string& path)
{
    const std::string s = "      ";
    return "\r" + s + "Serial device symlink missing:" + s + "\r" + s + path + s + "\r\r" + s +
           "If you are using a USB to serial bridge," + s + "\r" + s + "please check that the USB cable has not" + s +
           "\r" + s + "been unplugged." + s + "\r";
}

} // namespace

bool Connection::connect(bool prompt)
{
    // A remembered port replaces whatever was typed last; without one, the previous entry stays on
    // offer.
    if (!m_link.lastPort().empty())
        m_entry = formatPortEntry(m_link.lastPort(), m_link.lastBaud());
    if (prompt) {
        if (promptOpening)
            promptOpening();
        QString text = QString::fromStdString(m_entry);
        const bool ok = promptText(QStringLiteral("CONNECT"),
                                   QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"), text);
        if (promptClosed)
            promptClosed();
        if (!ok)
            return false;
        m_entry = text.toStdString();
    }
    m_entry = withoutSpaces(m_entry);
    // Parsing comes before any change to the link, so an invalid rate leaves an open connection
    // running.
    const std::optional<PortEntry> entry = parsePortEntry(m_entry);
    if (!entry) {
        showMessage(InvalidBaudMessage);
        return false;
    }
    return m_link.open(entry->port, entry->baud);
}

void Connection::disconnect() { m_link.close(); }

bool Connection::toggle()
{
    if (m_link.isConnected()) {
        m_link.close();
        return false;
    }
    if (!m_link.lastPort().empty())
        return connect(false);
    return false;
}

void Connection::checkPresence()
{
    if (!m_link.isConnected() || m_link.devicePresent())
        return;
    // Copied first, because the message is built after the link has been closed.
    const std::string path = m_link.port();
    m_link.close();
    showMessage(deviceMissingMessage(path));
}
