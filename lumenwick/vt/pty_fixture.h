#pragma once
// Test helper: a real pseudo-terminal standing in for the serial device. The terminal
// opens the slave side with SerialOpen; the test reads what was sent from the master.
#include "serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

struct TPtyLink {
    int master = -1;
    std::string slavePath;

    // Opens a pty and connects the terminal to it; false if either step failed.
    bool Connect()
    {
        int slave = -1;
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        slavePath = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        SerialOpen(slavePath, 115200, 8, 0, 1);
        close(slave);
        return LinkState == Connected;
    }

    // Everything the terminal has written, waiting briefly for bytes still in flight.
    std::string Received(int quietMs = 40)
    {
        std::string got;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0)
                break;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }

    ~TPtyLink()
    {
        SerialClose();
        if (master >= 0)
            close(master);
    }
};
