#include "serial/openfailure.h"

#include "serial/seriallink.h"
#include "serial/testpty.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(PermissionLines, AdviceFitsWhyTheUserWasRefused)
{
    auto access = [](std::string group, unsigned mode, bool inSession, bool inDatabase) {
        NodeAccess a;
        a.group = group;
        a.groupIsRoot = group == "root";
        a.mode = mode;
        a.user = "alice";
        a.inSession = inSession;
        a.inDatabase = inDatabase;
        return a;
    };
    NodeAccess owned = access("tty", 0060, false, false);
    owned.ownedByUser = true;
    const struct {
        const char* why;
        NodeAccess facts;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"not in the group", access("dialout", 0660, false, false),
         {"group dialout", "alice is not in", "sudo usermod -aG dialout alice", "log out and log in again"}, {}},
        {"group known by number only", access("986", 0660, false, false), {"sudo usermod -aG 986 alice"}, {}},
        {"joined after logging in", access("dialout", 0660, false, true),
         {"alice was added to the group dialout", "log out and log in again"}, {"usermod"}},
        {"group may not read and write", access("dialout", 0600, false, false),
         {"mode 0600", "its group dialout"}, {"usermod", "log out"}},
        {"group may only read", access("uucp", 0640, false, false), {"mode 0640"}, {"usermod"}},
        {"root's group", access("root", 0660, false, false), {"group root", "administrator"}, {"usermod"}},
        {"owner's own bits", owned, {"alice's", "mode 0060", "owner"}, {"usermod", "group"}},
        {"in the group, refused all the same", access("dialout", 0660, true, true),
         {"although alice is in the device's group dialout"}, {"usermod", "log out"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = permissionLines(c.facts);
        EXPECT_TRUE(contains(lines, "Permission denied")) << c.why;
        for (const std::string& text : c.present)
            EXPECT_TRUE(contains(lines, text)) << c.why << ": no \"" << text << '"';
        for (const std::string& text : c.absent)
            EXPECT_FALSE(contains(lines, text)) << c.why << ": \"" << text << '"';
    }
    // The command stands on a line of its own, ready to be copied.
    const std::vector<std::string> join = permissionLines(access("dialout", 0660, false, false));
    EXPECT_NE(std::find(join.begin(), join.end(), "sudo usermod -aG dialout alice"), join.end());
}

TEST(BusyLines, NameEachHolderOrSayThatNoneCanBeSeen)
{
    const std::vector<std::string> two = busyLines({{1234, "minicom"}, {99, "screen"}});
    EXPECT_TRUE(contains(two, "in use"));
    EXPECT_NE(std::find(two.begin(), two.end(), "minicom (process 1234)"), two.end());
    EXPECT_NE(std::find(two.begin(), two.end(), "screen (process 99)"), two.end());
    const std::vector<std::string> none = busyLines({});
    EXPECT_TRUE(contains(none, "another program"));
    EXPECT_TRUE(contains(none, "cannot be seen"));
}

TEST(OpenFailureLines, OtherErrorsSayWhatTheSystemSays)
{
    for (int error : {ENOENT, ENXIO, EIO, ENODEV, EISDIR, EPERM})
        EXPECT_EQ(openFailureLines(error, "/dev/ttyUSB0"), std::vector<std::string>{std::strerror(error)}) << error;
    // Refused, but the node cannot be looked at either: the system's message too.
    EXPECT_EQ(openFailureLines(EACCES, "/nonexistent/ttyUSB0"), std::vector<std::string>{std::strerror(EACCES)});
    // Busy, but no device to look for: nobody to name.
    EXPECT_EQ(openFailureLines(EBUSY, "/nonexistent/ttyUSB0"), busyLines({}));
}

TEST(DeviceHolders, ProcessesWithTheDeviceOpen)
{
    TestPty pty; // this process holds the slave
    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    const std::vector<DeviceHolder> holders = deviceHolders(pty.path);
    EXPECT_NE(std::find(holders.begin(), holders.end(), DeviceHolder{getpid(), comm}), holders.end());
    // A path that is no device, or none at all, has no holders.
    EXPECT_TRUE(deviceHolders("/proc/self/comm").empty());
    EXPECT_TRUE(deviceHolders("/nonexistent/ttyUSB0").empty());
    // The same device through another node of the same number counts too.
    char pattern[] = "/tmp/lumenwick-holders-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    std::filesystem::create_symlink(pty.path, scratch + "/link");
    EXPECT_EQ(deviceHolders(scratch + "/link"), holders);
    std::filesystem::remove_all(scratch);
}

// ---- Real refusals: the opener must lack root's powers, which override both the file
// permissions and the exclusive lock, so tests run as root do it in a child that has
// become an ordinary user.

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

void becomeOrdinaryUser()
{
    if (geteuid() != 0)
        return;
    if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0)
        _exit(90);
    // A process that changed its user may not be looked at in /proc unless it says so.
    prctl(PR_SET_DUMPABLE, 1);
}

// Runs body in a child process and returns what it returned.
std::string inChild(const std::function<std::string()>& body)
{
    int out[2];
    if (pipe(out) != 0)
        return "(no pipe)";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const std::string result = body();
        const ssize_t written = write(out[1], result.data(), result.size());
        _exit(written == ssize_t(result.size()) ? 0 : 91);
    }
    close(out[1]);
    std::string result;
    char buffer[1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return result;
}

// What SerialLink reports for an open of path, in a child run as an ordinary user.
std::string failedOpenAsOrdinaryUser(const std::string& path)
{
    return inChild([&] {
        becomeOrdinaryUser();
        SerialLink link;
        std::string shown = "(nothing reported)";
        link.setErrorHandler([&](const std::string& text) { shown = text; });
        if (link.open(path, 9600))
            return std::string("(opened)");
        return shown;
    });
}

std::string line(const std::string& text) { return "      " + text + "      \r"; }

TEST(RealRefusal, PermissionDeniedNamesTheGroupToJoin)
{
    TestPty pty;
    if (geteuid() == 0) {
        const group* dialout = getgrnam("dialout");
        if (!dialout)
            GTEST_SKIP() << "no group dialout here";
        ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
        const passwd* nobody = getpwuid(Nobody);
        ASSERT_NE(nobody, nullptr);
        const std::string user = nobody->pw_name;
        const std::string shown = failedOpenAsOrdinaryUser(pty.path);
        // The first line is the box it always was; the explanation follows an empty line.
        ASSERT_EQ(shown.rfind(framed("Failed to open " + pty.path) + "\r", 0), 0u) << shown;
        EXPECT_NE(shown.find(line("sudo usermod -aG dialout " + user)), std::string::npos) << shown;
        EXPECT_NE(shown.find("which " + user + " is not in"), std::string::npos) << shown;
        EXPECT_NE(shown.find("log out and log in again"), std::string::npos) << shown;
    } else {
        // Not root: the test cannot hand the node to another group, but it can take its
        // own rights away; then joining a group would not help, and the text says why.
        ASSERT_EQ(chmod(pty.path.c_str(), 0060), 0);
        const std::string shown = failedOpenAsOrdinaryUser(pty.path);
        ASSERT_EQ(shown.rfind(framed("Failed to open " + pty.path) + "\r", 0), 0u) << shown;
        EXPECT_NE(shown.find("mode 0060"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("usermod"), std::string::npos) << shown;
    }
}

// A program that holds a pseudo-terminal with the exclusive lock until released, under a
// name of its own: its process id and the slave's path.
struct Holder {
    pid_t pid = -1;
    std::string path;
    int release = -1;

    explicit Holder(bool asOrdinaryUser)
    {
        int report[2], hold[2];
        if (pipe(report) != 0 || pipe(hold) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(hold[1]);
            if (asOrdinaryUser)
                becomeOrdinaryUser();
            prctl(PR_SET_NAME, "lw-holder");
            int master, slave;
            char name[256];
            if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || ioctl(slave, TIOCEXCL) != 0)
                _exit(92);
            fchmod(slave, 0666); // the lock, not the permissions, is what refuses
            if (write(report[1], name, strlen(name)) <= 0)
                _exit(93);
            close(report[1]);
            char c;
            while (read(hold[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(report[1]);
        close(hold[0]);
        release = hold[1];
        char buffer[256];
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n > 0)
            path.assign(buffer, size_t(n));
        close(report[0]);
    }
    ~Holder()
    {
        if (release >= 0)
            close(release);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

TEST(RealRefusal, BusyDeviceNamesTheProgramThatHoldsIt)
{
    const Holder holder(true);
    ASSERT_FALSE(holder.path.empty()) << "the holder did not start";
    const std::string shown = failedOpenAsOrdinaryUser(holder.path);
    EXPECT_EQ(shown, framed("Failed to open " + holder.path) + "\r" + line("The device is in use by:") +
                         line("lw-holder (process " + std::to_string(holder.pid) + ")"));
}

TEST(RealRefusal, BusyDeviceHeldWhereTheUserCannotLook)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a holder of another user: run as root";
    const Holder holder(false); // root's, and the opener is not root
    ASSERT_FALSE(holder.path.empty()) << "the holder did not start";
    EXPECT_EQ(deviceHolders(holder.path), (std::vector<DeviceHolder>{{holder.pid, "lw-holder"}}));
    const std::string shown = failedOpenAsOrdinaryUser(holder.path);
    std::string expected = framed("Failed to open " + holder.path) + "\r";
    for (const std::string& text : busyLines({}))
        expected += line(text);
    EXPECT_EQ(shown, expected);
}

} // namespace
