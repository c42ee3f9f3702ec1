// The user's commands on the link: CONNECT with its prompt, DISCONNECT, the toggle and
// the presence check, on real pseudo-terminals.
#include "shell/connection.h"

#include "serial/seriallink.h"
#include "serial/testpty.h"
#include "shell/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <deque>
#include <optional>
#include <sys/stat.h>

namespace {

// Compared as a whole, so the padding and the doubled \r that makes an empty line are part of what
// is expected.
const char InvalidBaud[] =
    "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
    "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
    "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
    "      38400, 57600, 115200, 230400, 460800      \r";

// The path is the one the user entered, not the node a link resolves to.
std::string presenceMessage(const std::string& path)
{
    return "\r      Serial device symlink missing:      \r      " + path +
           "      \r\r      If you are using a USB to serial bridge,      \r"
           "      please check that the USB cable has not      \r      been unplugged.      \r";
}

// Answers the CONNECT prompt in the user's place and records what it showed.
class ConnectionTest : public testing::Test {
protected:
    struct Prompt {
        QString title, label, shown;
    };
    SerialLink link;
    // Built from link, so it must be declared after it: members are constructed in this order and
    // destroyed in reverse.
    Connection connection{link};
    std::vector<Prompt> prompts;
    // Used from the front, one for each prompt a test expects; TearDown fails the test if any are
    // left.
    std::deque<std::optional<std::string>> answers; // nullopt: Cancel
    std::vector<std::string> messages;
    int opening = 0, closed = 0;
    std::string tempDir;

    void SetUp() override
    {
        // The window shows the link's failures in a box, as the connection's own messages.
        link.setErrorHandler([this](const std::string& text) { messages.push_back(text); });
        DialogAnswers a;
        a.message = [this](const std::string& text) { messages.push_back(text); };
        a.text = [this](const QString& title, const QString& label, QString& value) {
            // Recorded before value is overwritten below, so shown holds what the prompt offered
            // and not what was answered.
            prompts.push_back({title, label, value});
            // An unplanned prompt fails the test and then counts as Cancel, because front() on an
            // empty deque is undefined.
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
        setDialogAnswers(a);
        connection.promptOpening = [this] { ++opening; };
        connection.promptClosed = [this] { ++closed; };
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char dirTemplate[] = "/tmp/connect-test-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        tempDir = dirTemplate;
    }
    void TearDown() override
    {
        // The answers capture this fixture and must not outlive it.
        clearDialogAnswers();
        EXPECT_TRUE(answers.empty()) << "prompt answers left over";
        // With an error code remove_all reports a failed cleanup here instead of throwing.
        std::error_code ignored;
        std::filesystem::remove_all(tempDir, ignored);
    }

    // CONNECT from the menu, the user typing `answer` (nullopt: Cancel).
    void connectAs(std::optional<std::string> answer)
    {
        // Queued first, because the prompt is answered while connect() is still running.
        answers.push_back(std::move(answer));
        connection.connect(true);
    }
    QString lastShown() const { return prompts.empty() ? QString() : prompts.back().shown; }

    // Line settings belong to the terminal and not to one descriptor, so the test's own slave
    // shows the speed the link set through its separate open.
    static speed_t speedOf(const TestPty& pty)
    {
        const termios t = pty.slaveSettings();
        return cfgetospeed(&t);
    }
};

TEST_F(ConnectionTest, PromptWithSpacesEverywhereConnectsAndIsOfferedNextTime)
{
    TestPty pty;
    // Spaces go even from inside the number: "115 200" is read as 115200.
    connectAs("  " + pty.path + "  :  115 200  ");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, QStringLiteral("CONNECT"));
    EXPECT_EQ(prompts[0].label, QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"));
    EXPECT_EQ(prompts[0].shown, QStringLiteral("/dev/tty")); // first run: nothing remembered
    EXPECT_EQ(opening, 1);
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(link.isConnected()) << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(speedOf(pty), speed_t(B115200));
    EXPECT_EQ(link.port(), pty.path);
    EXPECT_EQ(link.lastBaud(), 115200);

    connection.disconnect();
    EXPECT_FALSE(link.isConnected());
    // Cancelling is how these tests look at what the next prompt offers without changing anything.
    connectAs(std::nullopt);
    EXPECT_EQ(lastShown(), QString::fromStdString(pty.path + ":115200"));
}

TEST_F(ConnectionTest, PathWithoutRateOpensAt38400)
{
    TestPty pty;
    connectAs(pty.path);
    ASSERT_TRUE(link.isConnected());
    // No colon at all means the default rate; a colon with nothing after it is refused, as the
    // next test shows.
    EXPECT_EQ(speedOf(pty), speed_t(B38400));
    EXPECT_EQ(link.lastBaud(), 38400);
    const termios t = pty.slaveSettings();
    // CSIZE covers several bits, so the masked value is compared with CS8 rather than tested for
    // being nonzero. With parity and second stop bit off this is 8N1.
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
}

TEST_F(ConnectionTest, RateOutsideTheTableOpensNothing)
{
    TestPty pty;
    // 4294976896 is 2^32 + 9600 and would pass as 9600 if cut to 32 bits; the row of nines does
    // not fit in 64 bits either. ":96OO" ends in letters, and "::9600" and ":9600:1" have a colon
    // too many.
    const std::string suffixes[] = {":14400", ":", ":9600:1", ":abc", ":96OO", ":-9600",
                                    ":4294976896", ":99999999999999999999", "::9600"};
    for (const std::string& suffix : suffixes) {
        messages.clear();
        connectAs(pty.path + suffix);
        EXPECT_FALSE(link.isConnected()) << suffix;
        ASSERT_EQ(messages.size(), 1u) << suffix;
        EXPECT_EQ(messages[0], InvalidBaud) << suffix;
        // A refused entry is still remembered for the next prompt, while lastPort changes only
        // when a port really opened.
        EXPECT_EQ(connection.entry(), pty.path + suffix);
        EXPECT_TRUE(link.lastPort().empty());
    }
    // The entry keeps what was typed, without its spaces.
    connectAs(" x : 1 4400 ");
    EXPECT_EQ(connection.entry(), "x:14400");
    connectAs(std::nullopt);
    EXPECT_EQ(lastShown(), QStringLiteral("x:14400"));

    // While connected, an invalid rate leaves the connection as it is.
    connectAs(pty.path + ":9600");
    ASSERT_TRUE(link.isConnected());
    const int handle = link.fd();
    messages.clear();
    connectAs(pty.path + ":14400");
    EXPECT_TRUE(link.isConnected());
    // The same descriptor and the old speed show that the rate was checked before the open
    // connection was touched.
    EXPECT_EQ(link.fd(), handle);
    EXPECT_EQ(speedOf(pty), speed_t(B9600));
    EXPECT_EQ(messages, std::vector<std::string>{InvalidBaud});
}

TEST_F(ConnectionTest, ColonAloneBeforeTheRateTriesAnEmptyPath)
{
    // The rate is valid, so the attempt gets as far as opening "", which fails with ENOENT; the
    // complaint is about the port and not the rate.
    connectAs(":9600");
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(messages, std::vector<std::string>{openFailed("", ENOENT)});
}

TEST_F(ConnectionTest, FailedAttemptKeepsTheLastPortThatWorked)
{
    TestPty pty;
    connectAs(pty.path + ":9600");
    ASSERT_TRUE(link.isConnected());
    connection.disconnect();

    // The folder is new for each test, so this name cannot exist in it.
    const std::string missing = tempDir + "/ttyUSB7";
    connectAs(missing + ":19200");
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(messages, std::vector<std::string>{openFailed(missing, ENOENT)});
    EXPECT_EQ(link.lastPort(), pty.path);
    EXPECT_EQ(link.lastBaud(), 9600);
    // After a well-formed entry that failed to open, the prompt goes back to the last working
    // port, unlike a refused rate, whose text is offered again.
    connectAs(std::nullopt);
    EXPECT_EQ(lastShown(), QString::fromStdString(pty.path + ":9600"));
}

TEST_F(ConnectionTest, CancelChangesNothing)
{
    connectAs(std::nullopt);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(opening, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(connection.entry(), "/dev/tty");
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(messages.empty());

    // Connected, a cancelled prompt leaves the connection alone.
    TestPty pty;
    connectAs(pty.path + ":57600");
    ASSERT_TRUE(link.isConnected());
    const int handle = link.fd();
    connectAs(std::nullopt);
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.fd(), handle);
    // F_GETFD fails on a closed descriptor, so this shows that the handle is really open and not
    // just still stored in the link.
    EXPECT_NE(fcntl(handle, F_GETFD), -1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConnectionTest, ToggleClosesOrReconnectsWithoutAsking)
{
    // Nothing remembered: the key does nothing.
    connection.toggle();
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(messages.empty());
    connection.disconnect(); // offline: nothing to do
    EXPECT_FALSE(link.isConnected());

    TestPty pty;
    connectAs(pty.path + ":2400");
    ASSERT_TRUE(link.isConnected());
    connection.toggle();
    EXPECT_FALSE(link.isConnected());
    // Reopens with the remembered path and rate; the prompt count below stays at the one from
    // connectAs.
    connection.toggle();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(speedOf(pty), speed_t(B2400));
    EXPECT_EQ(link.port(), pty.path);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(opening, 1); // no prompt, no focus marker
    EXPECT_TRUE(messages.empty());
}

// Unplugging an adapter reached through a /dev/serial/by-id style link.
TEST_F(ConnectionTest, PresenceCheckClosesTheLinkWhenThePathVanishes)
{
    // Stays open through both cases: only the links disappear, never the terminal, so the loss can
    // be noticed by the path alone.
    TestPty pty;
    const std::string byId = tempDir + "/usb-Adapter_0001-if00-port0";
    const std::string hop = tempDir + "/hop";
    const struct {
        const char* what;
        std::string path;
        std::string removed;
    } cases[] = {
        {"link removed", byId, byId},
        {"link left dangling", byId, hop}, // byId -> hop -> slave; hop goes
    };
    for (const auto& c : cases) {
        ASSERT_EQ(symlink(pty.path.c_str(), hop.c_str()), 0);
        ASSERT_EQ(symlink(hop.c_str(), byId.c_str()), 0);
        // Counted with the pty open but the link still closed. The same count after the loss means
        // the device was closed and nothing leaked.
        const int fds = openFdCount();
        connectAs(c.path + ":115200");
        ASSERT_TRUE(link.isConnected()) << c.what;
        messages.clear();
        // With the path intact the check must neither close the link nor say anything.
        connection.checkPresence();
        EXPECT_TRUE(link.isConnected()) << c.what;
        EXPECT_TRUE(messages.empty());

        ASSERT_EQ(unlink(c.removed.c_str()), 0);
        connection.checkPresence();
        EXPECT_FALSE(link.isConnected()) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{presenceMessage(c.path)}) << c.what;
        EXPECT_EQ(openFdCount(), fds) << c.what;
        // The link is already closed, so a repeated check must not add a second message.
        connection.checkPresence();
        EXPECT_EQ(messages.size(), 1u) << c.what;
        // One of the two is already gone, so the results are ignored. Whichever remains must go,
        // or symlink() would fail with EEXIST in the next round.
        unlink(byId.c_str());
        unlink(hop.c_str());
    }
}

TEST_F(ConnectionTest, UnplugGivesOneMessageAndOneClose)
{
    TestPty pty;
    const std::string byId = tempDir + "/usb-Bridge-if00-port0";
    ASSERT_EQ(symlink(pty.path.c_str(), byId.c_str()), 0);
    connectAs(byId + ":115200");
    ASSERT_TRUE(link.isConnected());
    const int handle = link.fd();

    // Pulling the adapter: the far end goes, and with it the device node the link
    // points to. The timers then go on reading, answering and checking.
    pty.closeMaster();
    // Descriptors the link knows nothing about: if it closed a number that is not its own, they
    // could be found closed below. They are made while the link is still open, so they cannot take
    // over its number and make the check on handle see an open descriptor.
    int canary[2];
    ASSERT_EQ(pipe(canary), 0);
    // The first round finds the loss; the other two read, check and write on a closed link, which
    // must stay silent.
    for (int tick = 0; tick < 3; ++tick) {
        uint8_t chunk[250];
        link.read(chunk, sizeof chunk);
        connection.checkPresence();
        link.write(std::string_view("\x06"));
    }
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "device still open";
    EXPECT_NE(fcntl(canary[0], F_GETFD), -1);
    EXPECT_NE(fcntl(canary[1], F_GETFD), -1);
    close(canary[0]);
    close(canary[1]);
    // Stops the test here if there is no message, since the next line indexes the first one.
    ASSERT_EQ(messages.size(), 1u);
    // A hung-up terminal reads as empty, so the presence check speaks first.
    EXPECT_EQ(messages[0], presenceMessage(byId));
    EXPECT_EQ(link.lastPort(), byId); // offered again once the adapter is back
}

} // namespace
