#pragma once
#include <functional>
#include <string>

class SerialLink;

// The user's commands on the link: CONNECT with its prompt, DISCONNECT, the hotkey that
// toggles between them, and the check that closes the link when the device's path has
// gone. Messages and the prompt go through the dialog seam.
class Connection {
public:
    explicit Connection(SerialLink& link) : m_link(link) {}

    // Around the modal prompt the window shows its keyboard-focus marker.
    std::function<void()> promptOpening;
    std::function<void()> promptClosed;

    // CONNECT: asks for "port[:baud]", offering the remembered port; with prompt false the
    // remembered port is reopened without asking. True when the link opened.
    bool connect(bool prompt);
    // DISCONNECT.
    void disconnect();
    // Ctrl+Space: disconnect, or reconnect to the remembered port without asking.
    bool toggle();
    // Closes the link with a message when the connected device's path has vanished.
    void checkPresence();

    // What the prompt offers next.
    const std::string& entry() const { return m_entry; }

private:
    SerialLink& m_link;
    std::string m_entry = "/dev/tty";
};
