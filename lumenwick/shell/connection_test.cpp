/*
 * Runs the connect, disconnect, toggle and presence commands against test terminals and checks the
 * link state, the remembered port and the exact messages. The fixture plays the user: each test
 * queues the answers it wants to give, and the dialog hooks take them in order and record every
 * prompt and message. The state under test is global, so the fixture resets it before each test
 * and closes the link and removes its hooks afterwards.
 */
#include "serial/connect.h"

#include "serial/serial.h"
#include "serial/testpty.h"
#include "shell/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <sys/stat.h>

namespace {

const char InvalidBaud[] =
    "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
    "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
    "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
    "      38400, 57600, 115200, 230400, 460800      \r";

// Spelled out in full, with six spaces round each text, so that any change to the wording or
// padding of the real message shows up as a mismatch.
std::string PresenceMessage(const std::string& path)
{
    return "\r      Serial device symlink missing:      \r      " + path +
           "      \r\r      If you are using a USB to serial bridge,      \r"
           "      please check that the USB cable has not      \r      been unplugged.      \r";
}

// Answers the CONNECT prompt in the user's place and records what it showed.
class Connect : public testing::Test {
protected:
    // What one prompt displayed; shown is the text on offer before the answer overwrites it.
    struct Prompt {
        QString title, label, shown;
    };
    std::vector<Prompt> prompts;
    std::deque<std::optional<std::string>> answers; // nullopt: Cancel
    std::vector<std::string> messages;
    // Calls of the hooks round the prompt; the two counts agree once a prompt is over, cancelled
    // or not.
    int opening = 0, closed = 0;
    std::string tempDir;

    void SetUp() override
    {
        ResetProgramState();
        TDialogAnswers a;
        a.message = [this](const std::string& text) { messages.push_back(text); };
        // Takes the next queued answer. With none queued it records a failure and acts as Cancel,
        // so an unexpected prompt fails the test instead of waiting for a user.
        a.text = [this](const QString& title, const QString& label, QString& value) {
            prompts.push_back({title, label, value});
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected prompt";
                return false;
            }
            const std::optional<std::string> answer = answers.front();
            answers.pop_front();
            if (!answer)
                return false;
            value = QString::fromStdString(*answer);
            return true;
        };
        SetDialogAnswers(a);
        // These two lambdas capture nothing and find the counters through Current, which therefore
        // has to be set before the first prompt.
        ConnectPromptOpening = [] { ++Current->opening; };
        ConnectPromptClosed = [] { ++Current->closed; };
        Current = this;
        // A writable array, because mkdtemp puts the final name in place of the X characters.
        char dirTemplate[] = "/tmp/connect-test-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        tempDir = dirTemplate;
    }
    void TearDown() override
    {
        SerialClose();
        ClearDialogAnswers();
        ConnectPromptOpening = ConnectPromptClosed = nullptr;
        Current = nullptr;
        // A leftover answer means that a prompt the test counted on never came up.
        EXPECT_TRUE(answers.empty()) << "prompt answers left over";
        std::system(("rm -rf '" + tempDir + "'").c_str());
    }

    // CONNECT from the menu, the user typing `answer` (nullopt: Cancel).
    void ConnectAs(std::optional<std::string> answer)
    {
        answers.push_back(std::move(answer));
        ConnectCommand(true);
    }
    QString LastShown() const { return prompts.empty() ? QString() : prompts.back().shown; }

    // Reads the rate back from the terminal's own settings, so the tests check what the device was
    // given and not just what the program remembers.
    static speed_t SpeedOf(const TestPty& pty)
    {
        const termios t = pty.SlaveSettings();
        return cfgetospeed(&t);
    }

    static inline Connect* Current = nullptr;
};

TEST_F(Connect, PromptWithSpacesEverywhereConnectsAndIsOfferedNextTime)
{
    TestPty pty;
    // Spaces stand at both ends, round the colon and inside the number: "115 200" has to arrive as
    // 115200.
    ConnectAs("  " + pty.path + "  :  115 200  ");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, QStringLiteral("CONNECT"));
    EXPECT_EQ(prompts[0].label, QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"));
    EXPECT_EQ(prompts[0].shown, QStringLiteral("/dev/tty")); // first run: nothing remembered
    EXPECT_EQ(opening, 1);
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(LinkState, Connected) << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(SpeedOf(pty), speed_t(B115200));
    EXPECT_EQ(LinkPort, pty.path);
    EXPECT_EQ(LastBaud, 115200);

    DisconnectCommand();
    EXPECT_EQ(LinkState, Offline);
    // Cancelling is a way to see what the prompt offers without opening anything; later tests do
    // the same.
    ConnectAs(std::nullopt);
    EXPECT_EQ(LastShown(), QString::fromStdString(pty.path + ":115200"));
}

// Besides the default rate, this pins the frame format: eight data bits, no parity and one stop
// bit.
TEST_F(Connect, PathWithoutRateOpensAt38400)
{
    TestPty pty;
    ConnectAs(pty.path);
    ASSERT_EQ(LinkState, Connected);
    EXPECT_EQ(SpeedOf(pty), speed_t(B38400));
    EXPECT_EQ(LastBaud, 38400);
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
}

TEST_F(Connect, RateOutsideTheTableOpensNothing)
{
    TestPty pty;
    // Each suffix fails in its own way. 14400 is a number but not a listed speed, and ":96OO" ends
    // in letters. 4294976896 is 2^32 + 9600, which would pass as 9600 if cut to 32 bits, and the
    // twenty nines do not fit in 64 bits either.
    const std::string suffixes[] = {":14400", ":", ":9600:1", ":abc", ":96OO", ":-9600",
                                    ":4294976896", ":99999999999999999999", "::9600"};
    for (const std::string& suffix : suffixes) {
        messages.clear();
        ConnectAs(pty.path + suffix);
        EXPECT_EQ(LinkState, Offline) << suffix;
        ASSERT_EQ(messages.size(), 1u) << suffix;
        EXPECT_EQ(messages[0], InvalidBaud) << suffix;
        EXPECT_EQ(PortEntry, pty.path + suffix);
        // No port has opened in this test so far, so nothing may be remembered, however often a
        // path was typed.
        EXPECT_TRUE(LastPort.empty());
    }
    // The entry keeps what was typed, without its spaces.
    ConnectAs(" x : 1 4400 ");
    EXPECT_EQ(PortEntry, "x:14400");
    // With no remembered port to take its place, the rejected text itself is offered again for
    // correction.
    ConnectAs(std::nullopt);
    EXPECT_EQ(LastShown(), QStringLiteral("x:14400"));

    // While connected, an invalid rate leaves the connection as it is.
    ConnectAs(pty.path + ":9600");
    ASSERT_EQ(LinkState, Connected);
    // An unchanged handle together with the old speed shows that the link was neither reopened nor
    // given a new rate.
    const int handle = SerialHandle;
    messages.clear();
    ConnectAs(pty.path + ":14400");
    EXPECT_EQ(LinkState, Connected);
    EXPECT_EQ(SerialHandle, handle);
    EXPECT_EQ(SpeedOf(pty), speed_t(B9600));
    EXPECT_EQ(messages, std::vector<std::string>{InvalidBaud});
}

// The text splits into an empty path and a valid rate, so the complaint comes from opening the
// port, with nothing after "Failed to open", and not from the rate check.
TEST_F(Connect, ColonAloneBeforeTheRateTriesAnEmptyPath)
{
    ConnectAs(":9600");
    EXPECT_EQ(LinkState, Offline);
    EXPECT_EQ(messages, std::vector<std::string>{Framed("Failed to open ")});
}

TEST_F(Connect, FailedAttemptKeepsTheLastPortThatWorked)
{
    TestPty pty;
    ConnectAs(pty.path + ":9600");
    ASSERT_EQ(LinkState, Connected);
    DisconnectCommand();

    // The directory was freshly made for this test, so this name cannot exist and the open has to
    // fail.
    const std::string missing = tempDir + "/ttyUSB7";
    ConnectAs(missing + ":19200");
    EXPECT_EQ(LinkState, Offline);
    EXPECT_EQ(messages, std::vector<std::string>{Framed("Failed to open " + missing)});
    EXPECT_EQ(LastPort, pty.path);
    EXPECT_EQ(LastBaud, 9600);
    // The prompt goes back to the port that worked, at 9600, and not to the failed text with
    // 19200.
    ConnectAs(std::nullopt);
    EXPECT_EQ(LastShown(), QString::fromStdString(pty.path + ":9600"));
}

TEST_F(Connect, CancelChangesNothing)
{
    ConnectAs(std::nullopt);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(opening, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(PortEntry, "/dev/tty");
    EXPECT_EQ(LinkState, Offline);
    EXPECT_TRUE(messages.empty());

    // Connected, a cancelled prompt leaves the connection alone.
    TestPty pty;
    ConnectAs(pty.path + ":57600");
    ASSERT_EQ(LinkState, Connected);
    const int handle = SerialHandle;
    ConnectAs(std::nullopt);
    EXPECT_EQ(LinkState, Connected);
    EXPECT_EQ(SerialHandle, handle);
    // F_GETFD succeeds only on an open descriptor, so this asks the system itself whether the
    // device is still held.
    EXPECT_NE(fcntl(handle, F_GETFD), -1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Connect, ToggleClosesOrReconnectsWithoutAsking)
{
    // Nothing remembered: the key does nothing.
    ToggleConnection();
    EXPECT_EQ(LinkState, Offline);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(messages.empty());
    DisconnectCommand(); // offline: nothing to do
    EXPECT_EQ(LinkState, Offline);

    TestPty pty;
    ConnectAs(pty.path + ":2400");
    ASSERT_EQ(LinkState, Connected);
    ToggleConnection();
    EXPECT_EQ(LinkState, Offline);
    // The second press reopens the remembered port at its remembered rate, 2400, not at the
    // default of 38400.
    ToggleConnection();
    EXPECT_EQ(LinkState, Connected);
    EXPECT_EQ(SpeedOf(pty), speed_t(B2400));
    EXPECT_EQ(LinkPort, pty.path);
    // The single prompt is the one from ConnectAs above; neither toggle may add another.
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(opening, 1); // no prompt, no focus marker
    EXPECT_TRUE(messages.empty());
}

// Unplugging an adapter reached through a /dev/serial/by-id style link.
TEST_F(Connect, PresenceCheckClosesTheLinkWhenThePathVanishes)
{
    TestPty pty;
    const std::string link = tempDir + "/usb-Adapter_0001-if00-port0";
    const std::string hop = tempDir + "/hop";
    // In the second case the link itself still exists and only its target is gone, so the check
    // has to follow the whole chain and not just look for the name.
    const struct {
        const char* what;
        std::string path;
        std::string removed;
    } cases[] = {
        {"link removed", link, link},
        {"link left dangling", link, hop}, // link -> hop -> slave; hop goes
    };
    for (const auto& c : cases) {
        ASSERT_EQ(symlink(pty.path.c_str(), hop.c_str()), 0);
        ASSERT_EQ(symlink(hop.c_str(), link.c_str()), 0);
        // Counted before connecting, so that an equal count after the close proves the device's
        // descriptor was released.
        const int fds = OpenFdCount();
        ConnectAs(c.path + ":115200");
        ASSERT_EQ(LinkState, Connected) << c.what;
        messages.clear();
        // With the path intact the check must change nothing and stay silent.
        PresenceCheck();
        EXPECT_EQ(LinkState, Connected) << c.what;
        EXPECT_TRUE(messages.empty());

        ASSERT_EQ(unlink(c.removed.c_str()), 0);
        PresenceCheck();
        EXPECT_EQ(LinkState, Offline) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{PresenceMessage(c.path)}) << c.what;
        EXPECT_EQ(OpenFdCount(), fds) << c.what;
        // A further check on the closed link must not repeat the message.
        PresenceCheck();
        EXPECT_EQ(messages.size(), 1u) << c.what;
        // One of the two names is already gone and its unlink simply fails; the other must go so
        // that the next case can create both again.
        unlink(link.c_str());
        unlink(hop.c_str());
    }
}

TEST_F(Connect, UnplugGivesOneMessageAndOneClose)
{
    TestPty pty;
    const std::string link = tempDir + "/usb-Bridge-if00-port0";
    ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
    ConnectAs(link + ":115200");
    ASSERT_EQ(LinkState, Connected);
    const int handle = SerialHandle;

    // Pulling the adapter: the far end goes, and with it the device node the link
    // points to. The timers then go on reading, answering and checking.
    pty.CloseMaster();
    // The pipe is a bystander: both its ends must survive the ticks, which shows that closing the
    // link did not close these descriptors as well.
    int canary[2];
    ASSERT_EQ(pipe(canary), 0);
    // One pass is enough to notice the loss; the others run read, check and write on a closed
    // link, where a second message or close would show.
    for (int tick = 0; tick < 3; ++tick) {
        TByteStr chunk;
        SerialRead(chunk);
        PresenceCheck();
        SerialWrite(std::string_view("\x06"));
    }
    EXPECT_EQ(LinkState, Offline);
    // Here the failing call is the wanted result: the old number no longer names an open
    // descriptor.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "device still open";
    EXPECT_NE(fcntl(canary[0], F_GETFD), -1);
    EXPECT_NE(fcntl(canary[1], F_GETFD), -1);
    close(canary[0]);
    close(canary[1]);
    ASSERT_EQ(messages.size(), 1u);
    // A hung-up terminal reads as empty, so the check of the link speaks first.
    EXPECT_EQ(messages[0], PresenceMessage(link));
    EXPECT_EQ(LastPort, link); // offered again once the adapter is back
}

} // namespace
