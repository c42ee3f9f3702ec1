// The settings file: what loading takes from it (and where it stops), what saving
// writes, where it lives, and that a failed save leaves the previous file whole.
#include "shell/settings.h"

#include "shell/testsupport.h"
#include "render/screenfont.h"
#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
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

// Compared as a whole string at the end of SettingsAtExit, so the carriage returns and the padding
// blanks count too.
const char* const CreateDirFailed = "\r      Failed to create config directory      \r";

// Everything the file sets, in comparable form.
struct Observed {
    std::string port;
    int baud = 0;
    std::string family;
    int points = -1; // -1: the size is in pixels
    int pixels = -1; // -1: the size is in points
    int cellWidth = 0;
    int cellHeight = 0;
    int fontColour = 0;
    int dim = 0;
    int bell = 0;
    // Compares every member, so a new one takes part in all cases at once, provided observe()
    // fills it.
    bool operator==(const Observed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Observed.
void PrintTo(const Observed& s, std::ostream* os)
{
    *os << "{port '" << s.port << "' baud " << s.baud << " font '" << s.family << "' " << s.points << "pt "
        << s.pixels << "px cell " << s.cellWidth << "x" << s.cellHeight << " colour " << s.fontColour << " dim "
        << s.dim << " bell " << s.bell << "}";
}

// A QFont holds its size either in points or in pixels and answers -1 for the other. Recording
// both makes a change of unit visible: the default font gives -1 and 16, and after a file with 12
// points it gives 12 and -1.
Observed observe(const Settings& s)
{
    Observed o;
    o.port = s.lastPort;
    o.baud = s.lastBaud;
    o.family = s.font.family().toStdString();
    o.points = s.font.pointSize();
    o.pixels = s.font.pixelSize();
    o.cellWidth = s.cell.width();
    o.cellHeight = s.cell.height();
    o.fontColour = s.fontColour;
    o.dim = int(s.dimMode);
    o.bell = s.bellVolume;
    return o;
}

// The cell round a font of the given family at the default size.
QSize defaultCellOf(const char* family)
{
    // Changing only the family of the default font repeats what loadSettings does before it
    // measures, so both arrive at the same cell.
    QFont f = defaultScreenFont();
    f.setFamily(QString::fromLatin1(family));
    return measureCell(f);
}

// A failed ASSERT leaves only this helper; the calling test records the failure and runs on. The
// QFile closes on return, which flushes its buffer, so the content is on disk before anything
// loads it.
void writeFile(const QString& path, const std::string& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content.data(), qint64(content.size())), qint64(content.size()));
}

std::string readFile(const QString& path)
{
    QFile f(path);
    // A text that no test expects, so a missing file cannot pass for an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Each test gets a temporary directory of its own, removed with the fixture. The path names a file
// that does not exist yet, and tests that need a deeper place reassign it.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Taken from a fresh Settings instead of being spelled out, because the cell depends on
        // the fonts of the machine.
        defaults = observe(Settings());
        path = dir.filePath(QStringLiteral("Lumenwick.cfg"));
    }

    QTemporaryDir dir;
    Observed defaults;
    QString path;
};

TEST_F(SettingsFile, DefaultsAreWhatWeThinkTheyAre)
{
    EXPECT_EQ(defaults.port, "");
    EXPECT_EQ(defaults.baud, 0);
    EXPECT_EQ(defaults.family, "Monospace");
    EXPECT_EQ(defaults.pixels, 16);
    EXPECT_EQ(defaults.fontColour, 7);
    EXPECT_EQ(defaults.dim, 0);
    EXPECT_EQ(defaults.bell, 50);
    const QSize cell = measureCell(defaultScreenFont());
    EXPECT_EQ(QSize(defaults.cellWidth, defaults.cellHeight), cell);
}

// Runs a table of file contents through loadSettings. A case names only what differs from the
// defaults: its expect function edits a copy of them, and everything it leaves alone must still
// have the default value afterwards.
TEST_F(SettingsFile, LoadingFileContents)
{
    struct Case {
        std::string name;
        std::string content;
        std::function<void(Observed&)> expect;
        // Changes the settings before loading but not the expected values, so a case can tell a
        // field that loading reset from one it never touched.
        std::function<void(Settings&)> before = nullptr;
    };
    const QSize monoCell = defaultCellOf("Monospace");
    const QSize nimbusCell = defaultCellOf("Nimbus Mono PS");
    std::vector<Case> cases = {
        {"whole file", "v3\n/dev/ttyUSB0\n115200\nDejaVu Sans Mono\n12\n11\n22\n3\n1\n75\n",
         [](Observed& s) {
             s.port = "/dev/ttyUSB0";
             s.baud = 115200;
             s.family = "DejaVu Sans Mono";
             s.points = 12;
             // setPointSize() replaces the 16 pixels of the default font, so from then on the
             // pixel size reads -1. The same holds for each case below whose sizes are accepted.
             s.pixels = -1;
             s.cellWidth = 11;
             s.cellHeight = 22;
             s.fontColour = 3;
             s.dim = 1;
             s.bell = 75;
         }},
        {"ends after line 7: numbers past the end read 0",
         "v3\n/dev/ttyS0\n9600\nMonospace\n12\n10\n20\n",
         [](Observed& s) {
             s.port = "/dev/ttyS0";
             s.baud = 9600;
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
             s.fontColour = 0;
             s.bell = 0;
         },
         [](Settings& s) { s.dimMode = DimMode::BrightTextAndBackground; }},
        {"letters on line 3 stop after the port", "v3\n/dev/ttyS1\nfast\nNimbus Mono PS\n12\n11\n22\n3\n1\n75\n",
         [](Observed& s) { s.port = "/dev/ttyS1"; }},
        {"empty file: the bell number reads 0 at the end", "", [](Observed& s) { s.bell = 0; }},
        {"foreign first line: the next number is the bell", "v2\n35\n/dev/ttyS0\n7\n",
         [](Observed& s) { s.bell = 35; }},
        {"foreign first line, blank lines before the number", "Lumenwick settings\n\n  \n 80 percent\n",
         [](Observed& s) { s.bell = 80; }},
        {"foreign first line followed by a word", "v2\n/dev/ttyUSB0\n115200\n", [](Observed&) {}},
        {"blank lines before numbers, words after them",
         "v3\n/dev/x\n\n \t 9600 baud\nMonospace\n12 pt\n10\n20\n2\n0\n60 %\n",
         [](Observed& s) {
             // Before the rate, number() skips the empty line, the blanks and the tab, takes the
             // word 9600 and drops the rest of that line. The words after 12 and 60 go the same
             // way, so each following read starts on a fresh line.
             s.port = "/dev/x";
             s.baud = 9600;
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
             s.fontColour = 2;
             s.bell = 60;
         }},
        {"a bell number too big for an integer stops loading", "v3\n\n0\nMonospace\n12\n10\n20\n7\n0\n99999999999\n",
         [](Observed& s) {
             // 99999999999 is above 2147483647, so number() fails before the volume is assigned
             // and it stays at 50. What the earlier lines set is kept; nothing is rolled back.
             s.points = 12;
             s.pixels = -1;
             s.cellWidth = 10;
             s.cellHeight = 20;
         }},
        {"largest sizes taken", "v3\n\n0\nMonospace\n300\n96\n180\n7\n0\n50\n",
         [](Observed& s) {
             // The upper limits are inclusive; 301, 97 and 181 in the list of bad sizes below are
             // the first values past them.
             s.points = 300;
             s.pixels = -1;
             s.cellWidth = 96;
             s.cellHeight = 180;
         }},
        {"smallest sizes taken", "v3\n\n0\nMonospace\n1\n1\n1\n7\n0\n50\n",
         [](Observed& s) {
             s.points = 1;
             s.pixels = -1;
             s.cellWidth = 1;
             s.cellHeight = 1;
         }},
        {"a family with sizes that make no sense sizes the cell round it",
         "v3\n\n0\nNimbus Mono PS\n0\n0\n0\n7\n0\n50\n",
         [&](Observed& s) {
             // The zeros parse but fail the range check, so the font stays at 16 pixels while the
             // cell is the one measured right after the family was set. QFont::family() gives back
             // the requested name even where that font is not installed.
             s.family = "Nimbus Mono PS";
             s.cellWidth = nimbusCell.width();
             s.cellHeight = nimbusCell.height();
         }},
    };

    // Line 8, the font colour, is taken as it stands; what each value means is the screen's
    // business (see FontColourFromTheFile).
    for (int value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        cases.push_back({"line 8 = " + std::to_string(value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n" + std::to_string(value) + "\n0\n50\n",
                         [value](Observed& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             // loadSettings does no range check on this line, so 0 and 9 come
                             // through unchanged.
                             s.fontColour = value;
                         }});

    // Line 9, dimming: 0..2 pick the entry; anything else is 0, whatever was set before.
    const struct {
        int value, dim;
    } dims[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const auto& d : dims)
        cases.push_back({"line 9 = " + std::to_string(d.value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n7\n" + std::to_string(d.value) + "\n50\n",
                         [d](Observed& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             // Loading starts from BrightText, which is 1, so the 0 expected for 5
                             // and -1 has to be written by loading and cannot be a leftover.
                             s.dim = d.dim;
                         },
                         [](Settings& s) { s.dimMode = DimMode::BrightText; }});

    // Line 10, the bell volume, clamped to 0..100.
    const struct {
        int value, bell;
    } bells[] = {{250, 100}, {-5, 0}, {0, 0}, {100, 100}, {37, 37}};
    for (const auto& b : bells)
        cases.push_back({"line 10 = " + std::to_string(b.value),
                         "v3\n\n0\nMonospace\n12\n10\n20\n7\n0\n" + std::to_string(b.value) + "\n",
                         [b](Observed& s) {
                             s.points = 12;
                             s.pixels = -1;
                             s.cellWidth = 10;
                             s.cellHeight = 20;
                             // A minus sign parses as part of the number, so -5 reaches the clamp
                             // and becomes 0 instead of stopping the reading; 250 becomes 100.
                             s.bell = b.bell;
                         }});

    // Lines 5 to 7 that no terminal could have saved leave the font size and the cell at their
    // defaults; the lines after them still count.
    const char* const sizes[] = {"0 10 20", "-3 10 20", "100000 10 20", "301 10 20", "12 0 20",    "12 -3 20",
                                 "12 100000 20", "12 97 20", "12 10 0", "12 10 -3", "12 10 100000", "12 10 181"};
    // Each triple has just one value out of range, so each limit is tested separately from the
    // other two.
    for (const char* triple : sizes) {
        std::string lines = triple;
        std::replace(lines.begin(), lines.end(), ' ', '\n');
        cases.push_back({std::string("sizes ") + triple, "v3\n/dev/ttyACM0\n0\nMonospace\n" + lines + "\n2\n1\n40\n",
                         [monoCell](Observed& s) {
                             // The three sizes are taken together or not at all: in "12 97 20" the
                             // width of 97 also discards the good 12 points. The expected font
                             // size therefore stays the default and is not set here.
                             s.port = "/dev/ttyACM0";
                             s.cellWidth = monoCell.width();
                             s.cellHeight = monoCell.height();
                             s.fontColour = 2;
                             s.dim = 1;
                             s.bell = 40;
                         }});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since loadSettings writes over what it is given and values
        // would otherwise carry over to the next case.
        Settings settings;
        if (c.before)
            c.before(settings);
        Observed want = defaults;
        c.expect(want);
        writeFile(path, c.content);
        loadSettings(path, settings);
        EXPECT_EQ(observe(settings), want);
    }
}

// Line 8 as the screen takes it at start-up: 1..7 pick the text colour, 8 swaps black and
// white (with white text), anything else means white.
TEST(FontColourFromTheFile, EveryValue)
{
    // The checked column is the choice that fontColour() reports, the foreground column the text
    // colour it leads to. They differ only for 8, where the choice stays 8 while the text is drawn
    // in 7.
    const struct {
        int value, checked, foreground;
        bool swap;
    } colours[] = {{0, 7, 7, false}, {1, 1, 1, false}, {2, 2, 2, false}, {3, 3, 3, false}, {4, 4, 4, false},
                   {5, 5, 5, false}, {6, 6, 6, false}, {7, 7, 7, false}, {8, 8, 7, true},  {9, 7, 7, false}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.value);
        Screen screen;
        // Starts the current attributes at 4 to show that restoring changes them as well as the
        // default: for the value 7 the foreground has to move from 4 to 7.
        screen.attributes().foreground = 4;
        screen.restoreFontColour(c.value);
        EXPECT_EQ(screen.fontColour(), c.checked);
        EXPECT_EQ(screen.defaultForeground(), c.foreground);
        EXPECT_EQ(screen.attributes().foreground, c.foreground);
        EXPECT_EQ(screen.blackWhiteSwapped(), c.swap);
        // The palette is set up after the colour is restored, so this checks that the swap is
        // remembered and applied then: for 8, entry 0 becomes 0xFFFFFF and entry 15 becomes 0.
        screen.setUpPalette(DefaultPalette);
        EXPECT_EQ(screen.palette()[0], c.swap ? 0xFFFFFFu : DefaultPalette[0]);
        EXPECT_EQ(screen.palette()[15], c.swap ? 0u : DefaultPalette[15]);
    }
}

TEST_F(SettingsFile, NoFileOrADirectoryKeepsTheDefaults)
{
    Settings settings;
    loadSettings(path, settings);
    EXPECT_EQ(observe(settings), defaults);
    // A directory of that name passes the exists() check in loadSettings and is turned away only
    // by open(), so the two loads leave through different halves of the same condition.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Lumenwick.cfg")));
    loadSettings(path, settings);
    EXPECT_EQ(observe(settings), defaults);
}

TEST(SettingsPath, FromTheEnvironment)
{
    // Copies, because setenv() may invalidate the text that getenv() points to. The optional keeps
    // an unset variable apart from an empty one, so each is put back as it was.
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
        // EXPECT rather than ASSERT: a failing case must not leave the test before the environment
        // is restored below, as later tests in this process read the same variables.
        EXPECT_EQ(settingsPath().toStdString(), c.path)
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

TEST_F(SettingsFile, FirstRunCreatesTheDirectoryAndTenLines)
{
    // Three directory levels are missing, and saveSettings has to create them all with mkpath().
    path = dir.filePath(QStringLiteral("not/yet/there/Lumenwick.cfg"));
    Settings settings;
    loadSettings(path, settings);
    EXPECT_EQ(observe(settings), defaults);
    EXPECT_EQ(saveSettings(path, settings), SaveResult::Saved);
    const std::string text = readFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // Collects the text before each line feed. Afterwards start is one past the last line feed, so
    // it equals the size of the text only if nothing follows that line feed.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    // Has to be an ASSERT, since the checks below index the vector up to 9.
    ASSERT_EQ(lines.size(), 10u) << text;
    EXPECT_EQ(lines[0], "v3");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "0");
    EXPECT_EQ(lines[3], "Monospace");
    // The default font has no point size, so saveSettings asks QFontInfo for the resolved one.
    // That number depends on the display's resolution, so only its sign is checked.
    EXPECT_GT(atoi(lines[4].c_str()), 0) << "a point size for the 16-pixel font";
    EXPECT_EQ(lines[5], std::to_string(defaults.cellWidth));
    EXPECT_EQ(lines[6], std::to_string(defaults.cellHeight));
    EXPECT_EQ(lines[7], "7");
    EXPECT_EQ(lines[8], "0");
    EXPECT_EQ(lines[9], "50");

    // Read back, the default screen font comes out at the same size in pixels.
    Settings back;
    loadSettings(path, back);
    // The font read back is sized in points and the default one in pixels, so observe() would call
    // them different. QFontInfo resolves both to pixels, where they must agree.
    EXPECT_EQ(QFontInfo(back.font).pixelSize(), QFontInfo(defaultScreenFont()).pixelSize());
    EXPECT_EQ(back.cell, QSize(defaults.cellWidth, defaults.cellHeight));
}

TEST_F(SettingsFile, SavedSettingsReadBackTheSame)
{
    const struct {
        const char* name;
        std::function<void(Settings&)> set;
        // The exact bytes expected, so a format change made alike in saving and loading still
        // fails here, where the round trip alone would pass.
        const char* file;
    } cases[] = {
        {"swapped black and white",
         [](Settings& s) {
             s.lastPort = "/dev/ttyACM0";
             s.lastBaud = 57600;
             s.font.setFamily(QStringLiteral("DejaVu Sans Mono"));
             s.font.setPointSize(13);
             s.cell = QSize(12, 23);
             s.fontColour = 8;
             s.dimMode = DimMode::BrightTextAndBackground;
             s.bellVolume = 35;
         },
         "v3\n/dev/ttyACM0\n57600\nDejaVu Sans Mono\n13\n12\n23\n8\n2\n35\n"},
        {"blue, a port with spaces",
         [](Settings& s) {
             // The port is read with textLine(), which keeps blanks inside the line; number()
             // would end the word at the first one.
             s.lastPort = "/dev/serial/by-id/usb-My Board-if00";
             s.lastBaud = 460800;
             s.font.setFamily(QStringLiteral("Nimbus Mono PS"));
             s.font.setPointSize(20);
             s.cell = QSize(16, 30);
             s.fontColour = 4;
             s.dimMode = DimMode::BrightText;
             s.bellVolume = 0;
         },
         "v3\n/dev/serial/by-id/usb-My Board-if00\n460800\nNimbus Mono PS\n20\n16\n30\n4\n1\n0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, "an older file that is replaced whole\n");
        Settings settings;
        c.set(settings);
        EXPECT_EQ(saveSettings(path, settings), SaveResult::Saved);
        EXPECT_EQ(readFile(path), c.file);
        Settings back;
        loadSettings(path, back);
        // Comparing with observe() works here because both cases set a point size, which saving
        // and loading keep exactly.
        EXPECT_EQ(observe(back), observe(settings));
    }
}

TEST_F(SettingsFile, DirectoryBelowARegularFile)
{
    writeFile(dir.filePath(QStringLiteral("plain")), "not a directory\n");
    // No directory can be made below a regular file, whatever the user's rights, so mkpath() fails
    // for root as well.
    path = dir.filePath(QStringLiteral("plain/sub/Lumenwick.cfg"));
    EXPECT_EQ(saveSettings(path, Settings()), SaveResult::NoDirectory);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("plain"))), "not a directory\n");
}

// Start-up with a file: the window's menu checks, the palette and the layers follow it.
TEST(SettingsAtStartUp, WindowFollowsTheFile)
{
    ScratchConfig home;
    ASSERT_TRUE(home.dir.isValid());
    const struct {
        const char* name;
        const char* file;
        // The colour entry is the file's value less one, so 8 gives 7 and 6 gives 5, while 9 falls
        // back to white at entry 6. The dimming entry is the value itself, with 5 falling back to
        // 0.
        int colourEntry, dimEntry; // 0-based entries of the two submenus
        bool inverted;
        int cellWidth, cellHeight; // 0: the default cell
    } cases[] = {
        {"swap B/W, bright #2", "v3\n\n0\nMonospace\n12\n11\n22\n8\n2\n50\n", 7, 2, true, 11, 22},
        {"cyan, bright #1", "v3\n\n0\nMonospace\n12\n12\n23\n6\n1\n50\n", 5, 1, false, 12, 23},
        {"values outside the menus keep the first checks", "v3\n\n0\nMonospace\n0\n0\n0\n9\n5\n50\n", 6, 0, false,
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must be in place before the window is built, as it is read at start-up.
        writeFile(home.file(), c.file);
        auto window = makeTestWindow();
        EXPECT_TRUE(window->contextMenu().fontColourActions[size_t(c.colourEntry)]->isChecked());
        EXPECT_TRUE(window->contextMenu().dimActions[size_t(c.dimEntry)]->isChecked());
        const Palette& palette = window->session().emulation().screen().palette();
        EXPECT_EQ(palette[0], c.inverted ? 0xFFFFFFu : DefaultPalette[0]);
        EXPECT_EQ(palette[15], c.inverted ? 0u : DefaultPalette[15]);
        const QSize cell = c.cellWidth ? QSize(c.cellWidth, c.cellHeight) : measureCell(defaultScreenFont());
        EXPECT_EQ(window->renderer().cellSize(), cell);
        // The screen is 80 columns by 24 rows, so a cell of 11 x 22 gives 880 x 528 pixels. The
        // graphics layer below must have the same size to cover the text exactly.
        EXPECT_EQ(window->renderer().size(), QSize(80 * cell.width(), 24 * cell.height()));
        const GraphicsLayer& graphics = window->session().emulation().graphics();
        EXPECT_EQ(QSize(graphics.width(), graphics.height()), QSize(80 * cell.width(), 24 * cell.height()));
    }
}

// The window tells the user when its settings could not be saved at exit.
TEST(SettingsAtExit, AFailedSaveIsShown)
{
    ScratchConfig home;
    writeFile(home.dir.filePath(QStringLiteral("plain")), "not a directory\n");
    // Points the settings path below the regular file just written, so that saving ends in
    // NoDirectory.
    setenv("XDG_CONFIG_HOME", (home.dir.path() + "/plain/sub").toLocal8Bit().constData(), 1);
    // Stands before the window is made and destroyed, so that it is there when the message comes.
    MessageRecorder messages;
    // Building the window and destroying it at once is enough to reach the save at exit.
    makeTestWindow().reset();
    EXPECT_EQ(messages.texts, std::vector<std::string>{CreateDirFailed});
}

// ---------------------------------------------------------------------------
// Write failures. Root writes through permission bits, so these build the real thing in a
// child process with a mount namespace of its own: a read-only mount or a full file system.

struct ChildOutcome {
    std::string skip; // why the machine could not set it up; empty when it ran
    std::string result;          // what the save answered
    std::string oldFile;     // the config file after the failed save
    std::string directory;   // the names in the config directory after the save
};

// In the child: returns an empty text when the mount is in place, or why it is not.
using MountSetup = std::function<std::string(const std::string& dir, const std::string& file)>;

// Sends one text through the pipe as a four-byte length followed by its bytes; an empty text is
// just the length 0. For the child only, since a short or failed write ends the process with
// status 3.
void writeAll(int fd, const std::string& s)
{
    const uint32_t n = uint32_t(s.size());
    if (write(fd, &n, sizeof n) != sizeof n || write(fd, s.data(), n) != ssize_t(n))
        _exit(3);
}

// The counterpart of writeAll. A pipe may deliver a text in pieces, so the loop reads until the
// announced length is there. End of file before that gives false, while a length of 0 is a
// complete, empty text.
bool readAll(int fd, std::string& s)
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

// Forks a child that sets up the mount, saves and reports through a pipe. The child sends the
// reason for skipping first and, if that is empty, the result, the file's content and the
// directory's names. The parent must read them in this same order.
ChildOutcome saveInOwnNamespace(const std::string& configDir, const MountSetup& setup)
{
    ChildOutcome out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.skip = "pipe failed";
        return out;
    }
    const QString path = QString::fromStdString(configDir + "/Lumenwick.cfg");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string why;
        // The child gets a mount namespace of its own, and marking everything below / private
        // keeps its mounts from spreading back to the parent. They vanish with the child, so no
        // unmounting is needed. Without the right to do this the test is skipped.
        if (unshare(CLONE_NEWNS) != 0)
            why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = std::string("making / private: ") + strerror(errno);
        else
            why = setup(configDir, path.toStdString());
        writeAll(fds[1], why);
        // The child has to leave with _exit(): returning would carry on with the tests in a second
        // process and let the fixture's destructor remove the directory the parent still uses.
        if (!why.empty())
            _exit(0);
        Settings settings;
        settings.lastPort = "/dev/ttyUSB7";
        const SaveResult result = saveSettings(path, settings);
        writeAll(fds[1], result == SaveResult::Saved ? "saved" : result == SaveResult::NoDirectory ? "no directory" : "write failed");
        // Read inside the child, because the parent does not see the file system mounted there.
        writeAll(fds[1], readFile(path));
        QStringList names = QDir(QString::fromStdString(configDir))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        // Sorted by character code so that the order is fixed: capitals come first, which puts
        // "Lumenwick.cfg" before "filler". Hidden entries are listed too, so a leftover temporary
        // file would show up whatever its name.
        std::sort(names.begin(), names.end());
        writeAll(fds[1], names.join(' ').toStdString());
        _exit(0);
    }
    // The parent must close its writing end, or readAll would wait for ever on a child that died
    // early: end of file comes only when no writer is left.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        out.skip = "fork failed";
        return out;
    }
    bool ok = readAll(fds[0], out.skip);
    if (ok && out.skip.empty())
        ok = readAll(fds[0], out.result) && readAll(fds[0], out.oldFile) && readAll(fds[0], out.directory);
    close(fds[0]);
    int status = 0;
    // Waits only after reading, so the child cannot be stuck on a full pipe while the parent waits
    // for it to end.
    waitpid(pid, &status, 0);
    if (!ok)
        ADD_FAILURE() << "the child reported nothing complete (status " << status << ")";
    return out;
}

// Its port differs from the one the child tries to save, so a file that was replaced after all
// would be noticed.
const std::string OldFile = "v3\n/dev/ttyUSB1\n9600\nMonospace\n12\n10\n20\n3\n1\n25\n";

TEST_F(SettingsFile, ReadOnlyDirectoryKeepsTheOldFile)
{
    writeFile(path, OldFile);
    const ChildOutcome r = saveInOwnNamespace(dir.path().toStdString(), [](const std::string& d, const std::string&) {
        // Binding the directory onto itself makes it a mount point that can have flags of its own.
        // The read-only flag needs the second call, as the first bind does not apply it.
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
    EXPECT_EQ(r.result, "write failed");
    EXPECT_EQ(r.oldFile, OldFile);
    EXPECT_EQ(r.directory, "Lumenwick.cfg");
    // Looks again from the parent, outside the mount, at the directory itself.
    EXPECT_EQ(readFile(path), OldFile);
}

TEST_F(SettingsFile, FullDiskKeepsTheOldFile)
{
    const ChildOutcome r = saveInOwnNamespace(dir.path().toStdString(), [](const std::string& d,
                                                                             const std::string& file) {
        // The new tmpfs hides what the directory held, so the old file is written here and not
        // before the fork. The 64 inodes leave room to create further files once the blocks are
        // gone, so the save gets as far as writing.
        if (mount("tmpfs", d.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
            return std::string("tmpfs mount: ") + strerror(errno);
        QFile old(QString::fromStdString(file));
        if (!old.open(QIODevice::WriteOnly) || old.write(OldFile.data(), qint64(OldFile.size())) != qint64(OldFile.size()))
            return std::string("writing the old file on the tmpfs failed");
        // Closing flushes the old file's text while there are still free blocks for it.
        old.close();
        // Fill every remaining block.
        const int fill = open((d + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
        if (fill < 0)
            return std::string("filler: ") + strerror(errno);
        static char block[4096];
        // Writes until nothing more fits. The errno checked next belongs to the write that ended
        // the loop, so no other call may come between.
        while (write(fill, block, sizeof block) > 0) {
        }
        if (errno != ENOSPC)
            return std::string("filling the tmpfs ended with ") + strerror(errno);
        close(fill);
        const int probe = open((d + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
        // On a full tmpfs an empty file can still be created, since that takes an inode and no
        // block. A failed write therefore counts as a refusal just like a failed open.
        const bool refused = probe < 0 || write(probe, "x", 1) < 0;
        if (probe >= 0)
            close(probe);
        // Removed so that the names the child reports are only the config file, the filler and
        // whatever the save left.
        unlink((d + "/probe").c_str());
        if (!refused)
            return std::string("the full tmpfs still took a byte");
        return std::string();
    });
    if (!r.skip.empty())
        GTEST_SKIP() << "this machine allows no full tmpfs for the test: " << r.skip;
    EXPECT_EQ(r.result, "write failed") << "file after the save: '" << r.oldFile << "'";
    EXPECT_EQ(r.oldFile, OldFile);
    EXPECT_EQ(r.directory, "Lumenwick.cfg filler") << "no half-written file is left behind";
}

} // namespace
