// File transfers over a real line: lrzsz on the board's side of a pseudo-terminal (socat
// makes the terminal's end and runs the board's program on a terminal of its own, as a
// board runs rz on its console), and lrzsz on ours, through the session.
#include "serial/testservers.h"
#include "session/sessiontest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string readAllOf(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(rng() & 0xFF);
    return bytes;
}

struct SessionTransfer : SessionTest {
    QTemporaryDir here, boardDir;
    ShellBoard board;
    SessionTransfer() { session.resume(); }

    std::string ours(const std::string& name) const { return here.path().toStdString() + "/" + name; }
    std::string boards(const std::string& name) const { return boardDir.path().toStdString() + "/" + name; }

    std::string screen()
    {
        std::string all;
        for (int row = 1; row <= 24; ++row)
            all += rowText(session, row) + "\n";
        return all;
    }
    // The board's shell, connected, its prompt on the screen.
    bool connectBoard()
    {
        // socat can be slow to make its line on a loaded machine: a second try, then a third.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt > 0)
                board.child.stop();
            started = board.start(boardDir.path().toStdString()) && session.connectTo(board.line + ":115200");
        }
        if (!started)
            return false;
        session.typeKeyText("\r");
        return runUntil([&] { return screen().find("board$") != std::string::npos; }, 5000);
    }
    // A command at the board's prompt.
    void type(const std::string& command) { session.typeKeyText(command + "\r"); }
    // Runs until the transfer's end message (or the time is up); that message.
    std::string waitEnd(int ms = 30000)
    {
        const size_t before = messages.size();
        runUntil([&] { return messages.size() > before; }, ms);
        return messages.size() > before ? messages.back() : std::string();
    }
    // After a transfer the board's prompt comes back, on a screen with no protocol bytes.
    void expectPromptAgain()
    {
        // Typed again until the shell has it: the board's own program may still be ending.
        bool seen = false;
        for (int i = 0; i < 10 && !seen; ++i) {
            type("echo done-$((6*7))");
            seen = runUntil([&] { return screen().find("done-42") != std::string::npos; }, 1000);
        }
        EXPECT_TRUE(seen) << screen();
        const std::string shown = screen();
        EXPECT_EQ(shown.find("**"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("B0"), std::string::npos) << shown;
    }
};

// What XMODEM delivers: the file, padded to a whole block with ^Z (it sends no length).
std::string padded(const std::string& bytes)
{
    std::string p = bytes;
    if (p.size() % 128)
        p.append(128 - p.size() % 128, '\x1a');
    return p;
}

const size_t Sizes[] = {0, 1, 127, 128, 1023, 1024, 1048577};

// Every size with every protocol to the board's rx, rb and rz, the same byte for byte.
TEST_F(SessionTransfer, SendEverySizeWithEveryProtocol)
{
    const struct {
        TransferProtocol protocol;
        const char* receiver; // the board's, {} for the file's name
        bool named;
        bool padsToBlocks;
    } protocols[] = {
        {TransferProtocol::XmodemChecksum, "rx -b got", true, true},
        {TransferProtocol::XmodemCrc, "rx -b -c got", true, true},
        {TransferProtocol::Xmodem1k, "rx -b -c got", true, true},
        {TransferProtocol::Ymodem, "rb -b", false, false},
        {TransferProtocol::Zmodem, "", false, false},
    };
    for (const auto& p : protocols) {
        for (size_t size : Sizes) {
            SCOPED_TRACE(std::string(protocolName(p.protocol)) + " " + std::to_string(size) + " bytes");
            const std::string name = "file" + std::to_string(size) + ".bin";
            const std::string bytes = randomBytes(size, unsigned(size) + unsigned(p.protocol));
            writeFile(ours(name), bytes);
            ASSERT_TRUE(connectBoard()) << screen();
            // The receiver first for X/YMODEM, as at a bootloader; ZMODEM starts rz itself.
            if (p.protocol != TransferProtocol::Zmodem)
                type(p.receiver);
            std::string error;
            ASSERT_TRUE(session.sendFile(p.protocol, ours(name), error)) << error;
            const std::string end = waitEnd();
            const std::string got = readAllOf(boards(p.named ? "got" : name));
            if (p.padsToBlocks && size == 0) {
                // XMODEM cannot say "nothing": the receiver keeps an empty file or none.
                EXPECT_TRUE(got.empty());
            } else {
                EXPECT_EQ(got.size(), p.padsToBlocks ? padded(bytes).size() : bytes.size());
                EXPECT_TRUE(got == (p.padsToBlocks ? padded(bytes) : bytes)) << "the file differs";
            }
            EXPECT_EQ(end.rfind("\r      Sent " + name + ": ", 0), 0u) << end;
            EXPECT_FALSE(session.transferBusy());
            expectPromptAgain();
            session.disconnect();
            board.child.stop();
            unlink(boards(p.named ? "got" : name).c_str());
        }
    }
}

// From the board's sx, sb and sz: ZMODEM offered when the board begins it and taken into
// the folder; X/YMODEM on request; the same byte for byte.
TEST_F(SessionTransfer, ReceiveEverySizeWithEveryProtocol)
{
    int offers = 0;
    QObject::connect(&session, &TerminalSession::transferOffered, [&] { ++offers; });
    const struct {
        TransferProtocol protocol;
        const char* sender;
    } protocols[] = {
        {TransferProtocol::XmodemCrc, "sx -b"},
        {TransferProtocol::Xmodem1k, "sx -b -k"},
        {TransferProtocol::Ymodem, "sb -b"},
        {TransferProtocol::Zmodem, "sz -b"},
    };
    for (const auto& p : protocols) {
        for (size_t size : Sizes) {
            if (size == 0 && p.protocol != TransferProtocol::Ymodem && p.protocol != TransferProtocol::Zmodem)
                continue; // XMODEM has no way to send nothing
            SCOPED_TRACE(std::string(protocolName(p.protocol)) + " " + std::to_string(size) + " bytes");
            const std::string name = "board" + std::to_string(size) + ".bin";
            const std::string bytes = randomBytes(size, unsigned(size) * 7 + unsigned(p.protocol));
            writeFile(boards(name), bytes);
            ASSERT_TRUE(connectBoard()) << screen();
            std::string error;
            const bool named = p.protocol != TransferProtocol::Ymodem && p.protocol != TransferProtocol::Zmodem;
            const std::string target = named ? ours(name) : here.path().toStdString();
            if (p.protocol == TransferProtocol::Zmodem) {
                const int before = offers;
                type(std::string(p.sender) + " " + name); // the board begins, the terminal sees it
                ASSERT_TRUE(runUntil([&] { return offers > before; }, 5000)) << "no offer";
                EXPECT_TRUE(session.transferBusy());
                ASSERT_TRUE(session.acceptOffer(target, error)) << error;
            } else {
                // The board's sender first (it waits for the receiver), as a user starts it.
                type(std::string(p.sender) + " " + name);
                runUntil([] { return false; }, 200);
                ASSERT_TRUE(session.receiveFile(p.protocol, target, error)) << error;
            }
            const std::string end = waitEnd();
            EXPECT_EQ(end.rfind("\r      Received " + name + ": ", 0), 0u) << end;
            const std::string got = readAllOf(ours(name));
            EXPECT_TRUE(got == (named ? padded(bytes) : bytes)) << "the file differs: " << got.size() << " bytes";
            expectPromptAgain();
            session.disconnect();
            board.child.stop();
            unlink(ours(name).c_str());
        }
    }
}

// Cancelled from the terminal in the middle: the board's receiver ends at once (its
// prompt comes back), the box says so, and what was received is not all of the file.
// Keys typed meanwhile never reach the board, and the line's bytes never reach the screen
// or the log.
TEST_F(SessionTransfer, CancelledFromTheTerminalAndTheLineIsTheTransfers)
{
    const std::string bytes = randomBytes(1 << 20, 11);
    writeFile(ours("big.bin"), bytes);
    ASSERT_TRUE(connectBoard()) << screen();
    ASSERT_TRUE(session.startLog(ours("session.log")));
    type("rx -b got");
    std::string error;
    ASSERT_TRUE(session.sendFile(TransferProtocol::XmodemChecksum, ours("big.bin"), error)) << error;
    ASSERT_TRUE(runUntil([&] { return session.transfers().transfer().progress().done > 20000; }, 20000));
    const std::string before = screen();
    session.typeKeyText("echo typed-during-transfer\r");
    session.startPaste("echo pasted-during-transfer\r");
    EXPECT_FALSE(session.isPasting());
    session.cancelTransfer();
    EXPECT_FALSE(session.transferBusy());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "\r      The transfer of big.bin failed:      \r      cancelled      \r");
    EXPECT_EQ(before, screen()) << "the transfer's bytes reached the screen";
    expectPromptAgain();
    EXPECT_EQ(screen().find("typed-during-transfer"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("pasted-during-transfer"), std::string::npos) << screen();
    EXPECT_LT(readAllOf(boards("got")).size(), bytes.size());
    session.stopLog();
    const std::string log = readAllOf(ours("session.log"));
    EXPECT_EQ(log.find(bytes.substr(1000, 64)), std::string::npos) << "the file's bytes reached the log";
    EXPECT_NE(log.find("done-42"), std::string::npos) << "the log goes on after the transfer";
}

// Cancelled by the board (its receiver gives up and says CAN): the box says so.
TEST_F(SessionTransfer, CancelledByTheBoard)
{
    writeFile(ours("big.bin"), randomBytes(1 << 20, 12));
    ASSERT_TRUE(connectBoard()) << screen();
    std::string error;
    ASSERT_TRUE(session.sendFile(TransferProtocol::XmodemChecksum, ours("big.bin"), error)) << error;
    type("/usr/bin/python3 " LUMENWICK_SOURCE_DIR "/session/testboards/nakburst_receiver.py --cancel-after 20 got");
    const std::string end = waitEnd();
    EXPECT_EQ(end, "\r      The transfer of big.bin failed:      \r      the board cancelled      \r");
    expectPromptAgain();
}

// A bootloader's receiver started late (20 s after the file was chosen; the user types
// its command meanwhile) still gets the file; ZMODEM likewise, which sz alone gives up on
// after 30 s.
TEST_F(SessionTransfer, TheReceiverStartedLate)
{
    for (TransferProtocol protocol : {TransferProtocol::Ymodem, TransferProtocol::Zmodem}) {
        SCOPED_TRACE(protocolName(protocol));
        const std::string bytes = randomBytes(5000, 13);
        writeFile(ours("late.bin"), bytes);
        ASSERT_TRUE(connectBoard()) << screen();
        // Not at the shell yet: the board is busy, and its shell runs the receiver later.
        type("sleep 20; " + std::string(protocol == TransferProtocol::Zmodem ? "rz -b" : "rb -b"));
        std::string error;
        ASSERT_TRUE(session.sendFile(protocol, ours("late.bin"), error)) << error;
        EXPECT_TRUE(session.transfers().waiting());
        const std::string end = waitEnd(45000);
        EXPECT_EQ(end.rfind("\r      Sent late.bin: 5,000 bytes in 2", 0), 0u) << end;
        EXPECT_TRUE(readAllOf(boards("late.bin")) == bytes);
        expectPromptAgain();
        session.disconnect();
        board.child.stop();
        unlink(boards("late.bin").c_str());
    }
}

// A receiver that never starts: given up after 60 s, said so.
TEST_F(SessionTransfer, NoReceiverIsATimeoutAfterAMinute)
{
    writeFile(ours("f.bin"), "x");
    ASSERT_TRUE(connectBoard()) << screen();
    std::string error;
    ASSERT_TRUE(session.sendFile(TransferProtocol::XmodemCrc, ours("f.bin"), error)) << error;
    const std::string end = waitEnd(70000);
    EXPECT_EQ(end, "\r      The transfer of f.bin failed:      \r      timed out waiting for the receiver      \r");
}

// A boot ROM's receiver: a burst of 15 NAKs before its first request and another after
// block 3. Each burst reaches the sender as one request, and the file arrives whole.
TEST_F(SessionTransfer, ABurstOfNaksBeforeTheFirstBlockAndAfterTheThird)
{
    const std::string bytes = randomBytes(128 * 40, 14);
    writeFile(ours("rom.bin"), bytes);
    ASSERT_TRUE(connectBoard()) << screen();
    std::string error;
    ASSERT_TRUE(session.sendFile(TransferProtocol::XmodemChecksum, ours("rom.bin"), error)) << error;
    type("/usr/bin/python3 " LUMENWICK_SOURCE_DIR "/session/testboards/nakburst_receiver.py got; echo rom-exit-$?");
    const std::string end = waitEnd();
    EXPECT_EQ(end.rfind("\r      Sent rom.bin: 5,120 bytes in ", 0), 0u) << end;
    EXPECT_TRUE(runUntil([&] { return screen().find("rom-exit-0") != std::string::npos; }, 5000)) << screen();
    EXPECT_TRUE(readAllOf(boards("got")) == bytes);
}

// The line lost in the middle: the transfer ends with a box that says so.
TEST_F(SessionTransfer, TheLineLostEndsTheTransfer)
{
    writeFile(ours("big.bin"), randomBytes(1 << 20, 15));
    ASSERT_TRUE(connectBoard()) << screen();
    type("rx -b got");
    std::string error;
    ASSERT_TRUE(session.sendFile(TransferProtocol::XmodemChecksum, ours("big.bin"), error)) << error;
    ASSERT_TRUE(runUntil([&] { return session.transfers().transfer().progress().done > 10000; }, 20000));
    board.child.stop(); // the board's side of the line goes
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.find("the line was lost") != std::string::npos; });
    }, 5000));
    EXPECT_FALSE(session.transferBusy());
}

} // namespace
