#include "shell/config.h"

#include "graphics/palette.h"
#include "serial/serial.h"
#include "shell/dialogs.h"
#include "shell/form1.h"
#include "shell/terminal.h"
#include "utilities/bell.h"
#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const CreateDirFailed = "\r      Failed to create config directory      \r";
const char* const WriteFailed = "\r      Failed to write to config file      \r";

// Everything the file sets, as the rest of the terminal sees it.
struct TSettings {
    std::string port;
    int baud = 0;
    std::string family;
    int points = -1; // -1: the size is in pixels
    int pixels = -1; // -1: the size is in points
    int cellWidth = 0;
    int cellHeight = 0;
    int fontChecked = 0;
    int defaultForeground = 0;
    int foreground = 0;
    bool swap = false;
    int dim = 0;
    int dimChecked = 0;
    int bell = 0;
    bool operator==(const TSettings&) const = default;
};

void PrintTo(const TSettings& s, std::ostream* os)
{
    *os << "{port '" << s.port << "' baud " << s.baud << " font '" << s.family << "' " << s.points << "pt "
        << s.pixels << "px cell " << s.cellWidth << "x" << s.cellHeight << " colour checked " << s.fontChecked
        << " default fg " << s.defaultForeground << " fg " << s.foreground << " swap " << s.swap << " dim "
        << s.dim << " dim checked " << s.dimChecked << " bell " << s.bell << "}";
}

TSettings Current()
{
    TSettings s;
    s.port = LastPort;
    s.baud = LastBaud;
    s.family = ScreenFont.family().toStdString();
    s.points = ScreenFont.pointSize();
    s.pixels = ScreenFont.pixelSize();
    s.cellWidth = CellSize.width;
    s.cellHeight = CellSize.height;
    s.fontChecked = FontColourChecked;
    s.defaultForeground = DefaultForeground;
    s.foreground = TextAttributes.Foreground;
    s.swap = SwapBlackWhite;
    s.dim = DimMode;
    s.dimChecked = DimModeChecked;
    s.bell = BellVolume;
    return s;
}

// The state start-up has just before it loads the file.
void StartUpDefaults()
{
    ResetProgramState();
    ScreenFont = DefaultScreenFont();
    CellSize = MeasureCell(ScreenFont);
}

// The cell the marker takes round a font of the given family at the default size.
TCellSize DefaultCellOf(const char* family)
{
    QFont f = DefaultScreenFont();
    f.setFamily(QString::fromLatin1(family));
    return MeasureCell(f);
}

void WriteFile(const QString& path, const std::string& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content.data(), qint64(content.size())), qint64(content.size()));
}

std::string ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

class Config : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        StartUpDefaults();
        defaults = Current();
        ConfigPath = dir.filePath(QStringLiteral("Lumenwick.cfg"));
        SetDialogAnswers({.message = [this](const std::string& m) { messages.push_back(m); }});
    }
    void TearDown() override
    {
        ClearDialogAnswers();
        StartUpDefaults();
    }

    QTemporaryDir dir;
    TSettings defaults;
    std::vector<std::string> messages;
};

TEST_F(Config, StartUpDefaultsAreWhatWeThinkTheyAre)
{
    EXPECT_EQ(defaults.port, "");
    EXPECT_EQ(defaults.baud, 0);
    EXPECT_EQ(defaults.family, "Monospace");
    EXPECT_EQ(defaults.pixels, 16);
    EXPECT_EQ(defaults.defaultForeground, 7);
    EXPECT_EQ(defaults.fontChecked, 7);
    EXPECT_FALSE(defaults.swap);
    EXPECT_EQ(defaults.dim, 0);
    EXPECT_EQ(defaults.bell, 50);
}

TEST_F(Config, LoadingFileContents)
{
    struct TCase {
        std::string name;
        std::string content;
        std::function<void(TSettings&)> expect;
        std::function<void()> before = nullptr;
    };
    const TCellSize monoCell = DefaultCellOf("Monospace");
    const TCellSize nimbusCell = DefaultCellOf("Nimbus Mono PS");
    std::vector<TCase> cases = {
        {"whole file", "v3\n/dev/ttyUSB0\n115200\nDejaVu Sans Mono\n12\n11\n22\n3\n1\n75\n",
         [](TSettings& s) {
             s.port = "/dev/ttyUSB0";
             s.baud = 115200;
             s.family = "DejaVu Sans Mono";
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 11;
             s.cellHeight = 22;
             s.fontChecked = s.defaultForeground = s.foreground = 3;
             s.dim = s.dimChecked = 1;
             s.bell = 75;
         }},
        {"ends after line 7: numbers past the end read 0",
         "v3\n/dev/ttyS0\n9600\nMonospace\n12\n10\n20\n",
         [](TSettings& s) {
             s.port = "/dev/ttyS0";
             s.baud = 9600;
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
             s.bell = 0;
         },
         [] { DimMode = 2; }},
        {"letters on line 3 stop after the port", "v3\n/dev/ttyS1\nfast\nNimbus Mono PS\n12\n11\n22\n3\n1\n75\n",
         [](TSettings& s) { s.port = "/dev/ttyS1"; }},
        {"empty file: the bell number reads 0 at the end", "", [](TSettings& s) { s.bell = 0; }},
        {"foreign first line: the next number is the bell", "v2\n35\n/dev/ttyS0\n7\n",
         [](TSettings& s) { s.bell = 35; }},
        {"foreign first line, blank lines before the number", "Lumenwick settings\n\n  \n 80 percent\n",
         [](TSettings& s) { s.bell = 80; }},
        {"foreign first line followed by a word", "v2\n/dev/ttyUSB0\n115200\n", [](TSettings&) {}},
        {"blank lines before numbers, words after them",
         "v3\n/dev/x\n\n \t 9600 baud\nMonospace\n12 pt\n10\n20\n2\n0\n60 %\n",
         [](TSettings& s) {
             s.port = "/dev/x";
             s.baud = 9600;
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
             s.fontChecked = s.defaultForeground = s.foreground = 2;
             s.bell = 60;
         }},
        {"a bell number too big for an integer stops loading", "v3\n\n0\nMonospace\n12\n10\n20\n7\n0\n99999999999\n",
         [](TSettings& s) {
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
         }},
        {"largest sizes taken", "v3\n\n0\nMonospace\n300\n96\n180\n7\n0\n50\n",
         [](TSettings& s) {
             s.points = 300;
             s.pixels = -1;
             s.cellWidth = 96;
             s.cellHeight = 180;
         }},
        {"smallest sizes taken", "v3\n\n0\nMonospace\n1\n1\n1\n7\n0\n50\n",
         [](TSettings& s) {
             s.points = 1;
             s.pixels = -1;
             s.cellWidth = 1;
             s.cellHeight = 1;
         }},
        {"a family with sizes that make no sense sizes the cell round it",
         "v3\n\n0\nNimbus Mono PS\n0\n0\n0\n7\n0\n50\n",
         [&](TSettings& s) {
             s.family = "Nimbus Mono PS";
             s.cellWidth = nimbusCell.width;
             s.cellHeight = nimbusCell.height;
         }},
    };

    // Line 8, the font colour: 1..7 pick the colour, 8 swaps black and white, others change nothing.
    const struct {
        int value, checked, foreground;
        bool swap;
    } colours[] = {{0, 7, 7, false}, {1, 1, 1, false}, {2, 2, 2, false}, {3, 3, 3, false}, {4, 4, 4, false},
                   {5, 5, 5, false}, {6, 6, 6, false}, {7, 7, 7, false}, {8, 8, 7, true},  {9, 7, 7, false}};
    for (const auto& c : colours)
        cases.push_back({"line 8 = " + std::to_string(c.value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n" + std::to_string(c.value) + "\n0\n50\n",
                         [c](TSettings& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             s.fontChecked = c.checked;
                             s.defaultForeground = s.foreground = c.foreground;
                             s.swap = c.swap;
                         },
                         [] { TextAttributes.Foreground = 4; }});

    // Line 9, dimming: 0..2 pick the entry; anything else is 0 with the check left alone.
    const struct {
        int value, dim, checked;
    } dims[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 0, 0}, {-1, 0, 0}};
    for (const auto& d : dims)
        cases.push_back({"line 9 = " + std::to_string(d.value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n7\n" + std::to_string(d.value) + "\n50\n",
                         [d](TSettings& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             s.dim = d.dim;
                             s.dimChecked = d.checked;
                         },
                         [] { DimMode = 1; }});

    // Line 10, the bell volume, clamped to 0..100.
    const struct {
        int value, bell;
    } bells[] = {{250, 100}, {-5, 0}, {0, 0}, {100, 100}, {37, 37}};
    for (const auto& b : bells)
        cases.push_back({"line 10 = " + std::to_string(b.value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n7\n0\n" + std::to_string(b.value) + "\n",
                         [b](TSettings& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             s.bell = b.bell;
                         }});

    // Lines 5 to 7 that no terminal could have saved leave the font size and the cell at their
    // defaults; the lines after them still count.
    const char* const sizes[] = {"0 10 20", "-3 10 20", "100000 10 20", "301 10 20", "12 0 20",    "12 -3 20",
                                 "12 100000 20", "12 97 20", "12 10 0", "12 10 -3", "12 10 100000", "12 10 181"};
    for (const char* triple : sizes) {
        std::string lines = triple;
        std::replace(lines.begin(), lines.end(), ' ', '\n');
        cases.push_back({std::string("sizes ") + triple, "v3\n/dev/ttyACM0\n0\nMonospace\n" + lines + "\n2\n1\n40\n",
                         [monoCell](TSettings& s) {
                             s.port = "/dev/ttyACM0";
                             s.cellWidth = monoCell.width;
                             s.cellHeight = monoCell.height;
                             s.fontChecked = s.defaultForeground = s.foreground = 2;
                             s.dim = s.dimChecked = 1;
                             s.bell = 40;
                         }});
    }

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartUpDefaults();
        if (c.before)
            c.before();
        WriteFile(ConfigPath, c.content);
        LoadConfig();
        TSettings want = defaults;
        c.expect(want);
        EXPECT_EQ(Current(), want);
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Config, NoFileOrADirectoryKeepsTheDefaults)
{
    LoadConfig();
    EXPECT_EQ(Current(), defaults);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Lumenwick.cfg")));
    LoadConfig();
    EXPECT_EQ(Current(), defaults);
    EXPECT_TRUE(messages.empty());
}

TEST(ConfigPathTest, FromTheEnvironment)
{
    std::optional<std::string> xdg, home;
    if (const char* v = getenv("XDG_CONFIG_HOME"))
        xdg = v;
    if (const char* v = getenv("HOME"))
        home = v;
    const struct {
        const char* xdg; // nullptr: unset
        const char* home;
        const char* path;
    } cases[] = {
        {"/tmp/cfg", "/home/ann", "/tmp/cfg/Lumenwick.cfg"},
        {"/tmp/cfg/", "/home/ann", "/tmp/cfg/Lumenwick.cfg"},
        {nullptr, "/home/ann", "/home/ann/.config/Lumenwick.cfg"},
        {nullptr, "/home/ann/", "/home/ann/.config/Lumenwick.cfg"},
        {"", "/home/ann", "/home/ann/.config/Lumenwick.cfg"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(ComputeConfigPath().toStdString(), c.path)
            << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME " << c.home;
    }
    if (xdg)
        setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (home)
        setenv("HOME", home->c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(Config, FirstRunCreatesTheDirectoryAndTenLines)
{
    ConfigPath = dir.filePath(QStringLiteral("not/yet/there/Lumenwick.cfg"));
    LoadConfig();
    EXPECT_EQ(Current(), defaults);
    SaveConfig();
    EXPECT_TRUE(messages.empty());
    const std::string text = ReadFile(ConfigPath);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    ASSERT_EQ(lines.size(), 10u) << text;
    EXPECT_EQ(lines[0], "v3");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "0");
    EXPECT_EQ(lines[3], "Monospace");
    EXPECT_GT(atoi(lines[4].c_str()), 0) << "a point size for the 16-pixel font";
    EXPECT_EQ(lines[5], std::to_string(defaults.cellWidth));
    EXPECT_EQ(lines[6], std::to_string(defaults.cellHeight));
    EXPECT_EQ(lines[7], "7");
    EXPECT_EQ(lines[8], "0");
    EXPECT_EQ(lines[9], "50");

    // Read back, the default screen font comes out at the same size in pixels.
    StartUpDefaults();
    LoadConfig();
    EXPECT_EQ(QFontInfo(ScreenFont).pixelSize(), QFontInfo(DefaultScreenFont()).pixelSize());
    EXPECT_EQ(CellSize.width, defaults.cellWidth);
    EXPECT_EQ(CellSize.height, defaults.cellHeight);
}

TEST_F(Config, SavedSettingsReadBackTheSame)
{
    const struct {
        const char* name;
        std::function<void()> set;
        const char* file;
    } cases[] = {
        {"swapped black and white",
         [] {
             LastPort = "/dev/ttyACM0";
             LastBaud = 57600;
             ScreenFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
             ScreenFont.setPointSize(13);
             CellSize = {12, 23};
             ChooseFontColour(8);
             DimMode = DimModeChecked = 2;
             BellVolume = 35;
         },
         "v3\n/dev/ttyACM0\n57600\nDejaVu Sans Mono\n13\n12\n23\n8\n2\n35\n"},
        {"blue, a port with spaces",
         [] {
             LastPort = "/dev/serial/by-id/usb-My Board-if00";
             LastBaud = 460800;
             ScreenFont.setFamily(QStringLiteral("Nimbus Mono PS"));
             ScreenFont.setPointSize(20);
             CellSize = {16, 30};
             ChooseFontColour(4);
             DimMode = DimModeChecked = 1;
             BellVolume = 0;
         },
         "v3\n/dev/serial/by-id/usb-My Board-if00\n460800\nNimbus Mono PS\n20\n16\n30\n4\n1\n0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartUpDefaults();
        WriteFile(ConfigPath, "an older file that is replaced whole\n");
        c.set();
        const TSettings saved = Current();
        SaveConfig();
        EXPECT_EQ(ReadFile(ConfigPath), c.file);
        StartUpDefaults();
        LoadConfig();
        EXPECT_EQ(Current(), saved);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Config, DirectoryBelowARegularFile)
{
    WriteFile(dir.filePath(QStringLiteral("plain")), "not a directory\n");
    ConfigPath = dir.filePath(QStringLiteral("plain/sub/Lumenwick.cfg"));
    SaveConfig();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CreateDirFailed);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("plain"))), "not a directory\n");
}

// Start-up with a file: the window's menu checks, the palette and the layers follow it.
TEST(ConfigAtStartUp, WindowFollowsTheFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    std::optional<std::string> xdg;
    if (const char* v = getenv("XDG_CONFIG_HOME"))
        xdg = v;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    StartBellOnCreate = false;

    const struct {
        const char* name;
        const char* file;
        QAction* TForm1::*colour;
        QAction* TForm1::*dim;
        bool inverted;
        int cellWidth, cellHeight; // 0: the default cell
    } cases[] = {
        {"swap B/W, bright #2", "v3\n\n0\nMonospace\n12\n11\n22\n8\n2\n50\n", &TForm1::MenuItem6H, &TForm1::MenuItem7C,
         true, 11, 22},
        {"cyan, bright #1", "v3\n\n0\nMonospace\n12\n12\n23\n6\n1\n50\n", &TForm1::MenuItem6F, &TForm1::MenuItem7B,
         false, 12, 23},
        {"values outside the menus keep the design's checks", "v3\n\n0\nMonospace\n0\n0\n0\n9\n5\n50\n",
         &TForm1::MenuItem6G, &TForm1::MenuItem7A, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        WriteFile(home.filePath(QStringLiteral("Lumenwick.cfg")), c.file);
        auto form = std::make_unique<TForm1>();
        for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
            t->stop();
        EXPECT_TRUE((form.get()->*c.colour)->isChecked());
        EXPECT_TRUE((form.get()->*c.dim)->isChecked());
        EXPECT_EQ(Palette[0], c.inverted ? 0xFFFFFFu : DefaultPalette[0]);
        EXPECT_EQ(Palette[15], c.inverted ? 0u : DefaultPalette[15]);
        const TCellSize cell = c.cellWidth ? TCellSize{c.cellWidth, c.cellHeight} : MeasureCell(DefaultScreenFont());
        EXPECT_EQ(TextLayer.Width(), 80 * cell.width);
        EXPECT_EQ(TextLayer.Height(), 24 * cell.height);
        EXPECT_EQ(form->VTcursor->size(), QSize(cell.width, cell.height));
        form.reset();
    }
    ResetProgramState();
    if (xdg)
        setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// ---------------------------------------------------------------------------
// Write failures. Root writes through permission bits, so these build the real thing in a
// child process with a mount namespace of its own: a read-only mount or a full file system.

struct TChildOutcome {
    std::string skip; // why the machine could not set it up; empty when it ran
    std::vector<std::string> messages;
    std::string oldFile;     // the config file after the failed save
    std::string directory;   // the names in the config directory after the save
};

// In the child: returns an empty text when the mount is in place, or why it is not.
using TMountSetup = std::function<std::string(const std::string& dir, const std::string& file)>;

void WriteAll(int fd, const std::string& s)
{
    const uint32_t n = uint32_t(s.size());
    if (write(fd, &n, sizeof n) != sizeof n || write(fd, s.data(), n) != ssize_t(n))
        _exit(3);
}

bool ReadAll(int fd, std::string& s)
{
    uint32_t n = 0;
    if (read(fd, &n, sizeof n) != sizeof n)
        return false;
    s.resize(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, s.data() + got, n - got);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

TChildOutcome SaveInOwnNamespace(const std::string& configDir, const TMountSetup& setup)
{
    TChildOutcome out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.skip = "pipe failed";
        return out;
    }
    ConfigPath = QString::fromStdString(configDir + "/Lumenwick.cfg");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string why;
        if (unshare(CLONE_NEWNS) != 0)
            why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = std::string("making / private: ") + strerror(errno);
        else
            why = setup(configDir, ConfigPath.toStdString());
        WriteAll(fds[1], why);
        if (!why.empty())
            _exit(0);
        std::vector<std::string> shown;
        SetDialogAnswers({.message = [&](const std::string& m) { shown.push_back(m); }});
        SaveConfig();
        WriteAll(fds[1], std::to_string(shown.size()));
        for (const std::string& m : shown)
            WriteAll(fds[1], m);
        WriteAll(fds[1], ReadFile(ConfigPath));
        QStringList names = QDir(QString::fromStdString(configDir))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        std::sort(names.begin(), names.end());
        WriteAll(fds[1], names.join(' ').toStdString());
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        out.skip = "fork failed";
        return out;
    }
    std::string count;
    bool ok = ReadAll(fds[0], out.skip);
    if (ok && out.skip.empty()) {
        ok = ReadAll(fds[0], count);
        for (int i = 0; ok && i < atoi(count.c_str()); ++i) {
            std::string m;
            ok = ReadAll(fds[0], m);
            out.messages.push_back(m);
        }
        ok = ok && ReadAll(fds[0], out.oldFile) && ReadAll(fds[0], out.directory);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ok)
        ADD_FAILURE() << "the child reported nothing complete (status " << status << ")";
    return out;
}

const std::string OldFile = "v3\n/dev/ttyUSB1\n9600\nMonospace\n12\n10\n20\n3\n1\n25\n";

TEST_F(Config, ReadOnlyDirectoryKeepsTheOldFile)
{
    WriteFile(ConfigPath, OldFile);
    LastPort = "/dev/ttyUSB7";
    const TChildOutcome r = SaveInOwnNamespace(dir.path().toStdString(), [](const std::string& d, const std::string&) {
        if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("read-only bind mount: ") + strerror(errno);
        // The mount must really refuse root.
        const int probe = open((d + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
        if (probe >= 0) {
            close(probe);
            return std::string("the read-only mount took a new file");
        }
        return std::string();
    });
    if (!r.skip.empty())
        GTEST_SKIP() << "this machine allows no read-only mount for the test: " << r.skip;
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], WriteFailed);
    EXPECT_EQ(r.oldFile, OldFile);
    EXPECT_EQ(r.directory, "Lumenwick.cfg");
    EXPECT_EQ(ReadFile(ConfigPath), OldFile);
}

TEST_F(Config, FullDiskKeepsTheOldFile)
{
    LastPort = "/dev/ttyUSB7";
    const TChildOutcome r = SaveInOwnNamespace(dir.path().toStdString(), [](const std::string& d,
                                                                             const std::string& file) {
        if (mount("tmpfs", d.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
            return std::string("tmpfs mount: ") + strerror(errno);
        QFile old(QString::fromStdString(file));
        if (!old.open(QIODevice::WriteOnly) || old.write(OldFile.data(), qint64(OldFile.size())) != qint64(OldFile.size()))
            return std::string("writing the old file on the tmpfs failed");
        old.close();
        // Fill every remaining block.
        const int fill = open((d + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
        if (fill < 0)
            return std::string("filler: ") + strerror(errno);
        static char block[4096];
        while (write(fill, block, sizeof block) > 0) {
        }
        if (errno != ENOSPC)
            return std::string("filling the tmpfs ended with ") + strerror(errno);
        close(fill);
        const int probe = open((d + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
        const bool refused = probe < 0 || write(probe, "x", 1) < 0;
        if (probe >= 0)
            close(probe);
        unlink((d + "/probe").c_str());
        if (!refused)
            return std::string("the full tmpfs still took a byte");
        return std::string();
    });
    if (!r.skip.empty())
        GTEST_SKIP() << "this machine allows no full tmpfs for the test: " << r.skip;
    ASSERT_EQ(r.messages.size(), 1u) << "file after the save: '" << r.oldFile << "'";
    EXPECT_EQ(r.messages[0], WriteFailed);
    EXPECT_EQ(r.oldFile, OldFile);
    EXPECT_EQ(r.directory, "Lumenwick.cfg filler") << "no half-written file is left behind";
}

} // namespace
