// The rate of a file sent through the terminal's session to lrzsz on a board's side of a
// pseudo-terminal, beside lrzsz talking to lrzsz over a pair of pseudo-terminals, in one
// run: the same file, the same receiver, the same relay (socat) between the two ends.
// Figures only; the exit status is non-zero only when a transfer broke.
//
//   transfer_rate [MB] [rounds]      (default 1 MB, 3 rounds)
#include "session/terminalsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool same(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(fa), {}) == std::string(std::istreambuf_iterator<char>(fb), {});
}

// lrzsz to lrzsz: socat gives each program a terminal of its own and relays between them.
double direct(const std::string& sender, const std::string& receiver, const std::string& file, const std::string& out)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn({"socat", "SYSTEM:exec " + sender + " " + file + ",pty,raw,echo=0",
                             "SYSTEM:cd " + out + " && exec " + receiver + ",pty,raw,echo=0"});
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds;
}

// Through the session: socat makes the terminal's pseudo-terminal and runs a board's
// shell on a terminal of its own behind it; the receiver is started at that shell (by
// the terminal typing its command for YMODEM, by sz's own "rz" for ZMODEM), as on a board.
double throughSession(TransferProtocol protocol, const std::string& receiver, const std::string& file,
                      const std::string& out, bool& ok)
{
    const std::string line = out + "/line";
    const pid_t pid = spawn({"socat", "PTY,link=" + line + ",raw,echo=0",
                             "SYSTEM:cd " + out + " && exec sh,pty,setsid,ctty"});
    struct stat st {};
    for (int i = 0; i < 250 && lstat(line.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TerminalSession session(TerminalSession::Options{false});
    session.resume();
    std::string message;
    QObject::connect(&session, &TerminalSession::message, [&](const QString& t) { message = t.toStdString(); });
    ok = session.connectTo(line + ":115200");
    QElapsedTimer timer;
    timer.start();
    if (protocol != TransferProtocol::Zmodem)
        session.typeKeyText(receiver + std::string("\r"));
    std::string error;
    ok = ok && session.sendFile(protocol, file, error);
    while (ok && message.empty() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ok = ok && message.find("Sent ") != std::string::npos;
    session.disconnect();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double mb = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/firmware.bin";
    {
        std::mt19937 rng(3);
        std::string bytes(size_t(mb * 1048576), '\0');
        for (char& c : bytes)
            c = char(rng() & 0xFF);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    const double size = double(size_t(mb * 1048576));
    const struct {
        TransferProtocol protocol;
        const char* sender;
        const char* receiver;
    } cases[] = {
        {TransferProtocol::Ymodem, "sb -b -k", "rb -b"},
        {TransferProtocol::Zmodem, "sz -b", "rz -b"},
    };
    int broken = 0;
    std::printf("%.1f MB, %d rounds, median rate (kB/s)\n%-10s %18s %18s %8s\n", size / 1048576, rounds, "protocol",
                "lrzsz to lrzsz", "through Lumenwick", "ratio");
    for (const auto& c : cases) {
        std::vector<double> theirs, ours;
        for (int r = 0; r < rounds; ++r) {
            QTemporaryDir a, b;
            theirs.push_back(size / direct(c.sender, c.receiver, file, a.path().toStdString()) / 1000);
            if (!same(file, a.path().toStdString() + "/firmware.bin"))
                ++broken;
            bool ok = false;
            ours.push_back(size / throughSession(c.protocol, c.receiver, file, b.path().toStdString(), ok) / 1000);
            if (!ok || !same(file, b.path().toStdString() + "/firmware.bin"))
                ++broken;
        }
        std::printf("%-10s %18.0f %18.0f %8.2f\n", protocolName(c.protocol), median(theirs), median(ours),
                    median(ours) / median(theirs));
    }
    if (broken)
        std::printf("%d transfers did not arrive whole\n", broken);
    return broken ? 1 : 0;
}
