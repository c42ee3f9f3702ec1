// The palette file and the font-colour choices.
#include "vt/palettefile.h"

#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Only a dot inside the file name counts, and not a leading one, so "lw.d" and ".hidden" stay
// whole. The directory is made absolute and its ".." resolved, which is why the relative case is
// expected under the current directory.
TEST(PaletteFile, PathIsBesideTheExecutableWithThePalExtension)
{
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(paletteFilePath("/opt/lw/Lumenwick"), "/opt/lw/Lumenwick.pal");
    EXPECT_EQ(paletteFilePath("/opt/lw/Lumenwick.bin"), "/opt/lw/Lumenwick.pal");
    EXPECT_EQ(paletteFilePath("/opt/lw.d/Lumenwick"), "/opt/lw.d/Lumenwick.pal");
    EXPECT_EQ(paletteFilePath("/opt/lw/.hidden"), "/opt/lw/.hidden.pal");
    EXPECT_EQ(paletteFilePath("bin/Lumenwick"), cwd + "/bin/Lumenwick.pal");
    EXPECT_EQ(paletteFilePath("/opt/lw/../lw/Lumenwick"), "/opt/lw/Lumenwick.pal");
}

TEST(PaletteFile, IntegersInEveryForm)
{
    // The edges of each range are here: a decimal stops at INT_MAX, while other bases fill all 32
    // bits, so $80000000 wraps to INT_MIN. Leading zeros add nothing to the magnitude, so the
    // length of the text is no limit.
    const std::pair<const char*, int32_t> good[] = {
        {"0", 0}, {"128", 128}, {"+128", 128}, {"-1", -1}, {"\t\t42", 42}, {"$8000", 0x8000},
        {"$00FFffFF", 0xFFFFFF}, {"x1F", 0x1F}, {"X1f", 0x1F}, {"0x10", 16}, {"0X10", 16},
        {"%1010", 10}, {"&17", 15}, {"-$10", -16}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1}, {"$80000000", INT_MIN}, {"%11111111111111111111111111111111", -1},
        {"&37777777777", -1}, {"-$80000000", INT_MIN}, {"00000000000000000000012", 12},
    };
    for (auto [text, want] : good) {
        // Starts from a value that no case expects, so a parse that returns true without storing
        // is noticed, even for "0".
        int32_t value = 12345;
        EXPECT_TRUE(parsePaletteInteger(text, value)) << text;
        EXPECT_EQ(value, want) << text;
    }
    // A bare sign or prefix fails for want of digits, and a digit must be below its base: "0b1" is
    // read as decimal and stops at b, which counts as 11. The range cases lie one past the limit,
    // such as 2147483648 and -$80000001.
    const char* bad[] = {"", "\t", "-", "+", "$", "0x", "%", "&", "12a", "$G", "%102", "&8", "2147483648",
                         "-2147483649", "$100000000", "-$80000001", " 1", "1\t", "--1", "1.0", "0b1", "\xb5"};
    for (const char* text : bad) {
        int32_t value;
        EXPECT_FALSE(parsePaletteInteger(text, value)) << text;
    }
}

// Entries k..15 of a file whose entry i is the number i.
std::string entriesFrom(int k)
{
    std::string s;
    for (int i = k; i < 16; ++i)
        s += std::to_string(i) + "\n";
    return s;
}
// Cuts from the last line to the end, leaving entries 0 to 14. The position found in one string
// fits the other because both calls build the same text.
const std::string FifteenEntries = entriesFrom(0).erase(entriesFrom(0).rfind("15\n"));

TEST(PaletteFile, FileContents)
{
    std::vector<uint32_t> counting(16);
    for (int i = 0; i < 16; ++i)
        counting[size_t(i)] = uint32_t(i);
    // Each call changes its own copy of the counting entries, so one case's changes never reach
    // another.
    auto with = [&](std::initializer_list<std::pair<int, uint32_t>> changes) {
        std::vector<uint32_t> v = counting;
        for (auto [i, c] : changes)
            v[size_t(i)] = c;
        return v;
    };
    // Entries are compared only for cases that succeed, so failing ones leave them empty. Text
    // after the first space is dropped, so "&10 " gives 8, and -1 is stored as 0xFFFFFFFF. Of two
    // empty lines the second is taken as the entry and fails as a number; an empty line at the
    // very end fails because nothing follows it.
    struct Case {
        std::string content;
        bool ok;
        std::vector<uint32_t> entries;
    } cases[] = {
        {entriesFrom(0), true, counting},
        {"$000000 black\n128\n$8000 green, dark\n" + entriesFrom(3), true, with({{0, 0}, {1, 128}, {2, 0x8000}})},
        {"$00FFFFFF white\n0x7f\n%11\n&10 \n-1\n" + entriesFrom(5), true,
         with({{0, 0xFFFFFF}, {1, 0x7F}, {2, 3}, {3, 8}, {4, 0xFFFFFFFF}})},
        {"\n5\n\n6\n" + entriesFrom(2), true, with({{0, 5}, {1, 6}})},          // single empty lines skipped
        {"1\r\n2\r\n\r\n3\r\n" + entriesFrom(3), true, with({{0, 1}, {1, 2}, {2, 3}})}, // CR LF
        {"\t\t9\tcomment-less\n" + entriesFrom(1), false, {}},                  // a tab is no comment mark
        {entriesFrom(0) + "junk\n\n\nmore junk", true, counting},              // after the 16th: ignored
        {FifteenEntries, false, {}}, // 15 entries
        {"1\n\n\n2\n" + entriesFrom(2), false, {}},                             // two empty lines
        {" 7\n" + entriesFrom(1), false, {}},                                   // leading space
        {"seven\n" + entriesFrom(1), false, {}},
        {"$1000000000\n" + entriesFrom(1), false, {}},
        {"0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15", true, counting}, // no final line end
        {"0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n\n", false, {}},      // empty line, then the end
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Palette out;
        // A filler that no case expects shows up even a partial store before a failure.
        out.fill(0xABCDEF);
        ASSERT_EQ(parsePaletteFile(c.content, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), c.entries);
        }
        else {
            EXPECT_EQ(std::count(out.begin(), out.end(), 0xABCDEFu), 16) << "nothing stored on failure";
        }
    }
}

// The start-up palette: the built-in entries, or the file's when it is good, then the
// black/white swap of the remembered font colour.
class PaletteSetup : public ::testing::Test {
protected:
    // Each test gets a new fixture, and so an empty directory of its own, which is removed with
    // its contents when the fixture goes.
    QTemporaryDir dir;
    QString exe;
    Screen screen;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // No executable is created here; only its path is needed to find the palette file beside
        // it.
        exe = dir.filePath("Lumenwick");
    }
    void writePal(const std::string& content)
    {
        // WriteOnly truncates, so a second call replaces the earlier content instead of adding to
        // it.
        QFile f(dir.filePath("Lumenwick.pal"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    // What the window does at start-up; the result says whether it shows the error.
    PaletteFileResult setUpPalette()
    {
        // Must start from the defaults: loading leaves the entries untouched when the file is
        // missing or bad, so these are what the screen then receives.
        Palette entries = DefaultPalette;
        const PaletteFileResult result = loadPaletteFile(paletteFilePath(exe), entries);
        screen.setUpPalette(entries);
        return result;
    }
    std::vector<uint32_t> current() const { return std::vector<uint32_t>(screen.palette().begin(), screen.palette().end()); }
    static std::vector<uint32_t> defaults() { return std::vector<uint32_t>(DefaultPalette.begin(), DefaultPalette.end()); }
};

TEST_F(PaletteSetup, NoFileGivesTheBuiltInPalette)
{
    Palette untouched;
    untouched.fill(0x123456);
    Palette out = untouched;
    EXPECT_EQ(loadPaletteFile(paletteFilePath(exe), out), PaletteFileResult::Missing);
    EXPECT_EQ(out, untouched);

    EXPECT_EQ(setUpPalette(), PaletteFileResult::Missing);
    EXPECT_EQ(current(), defaults());

    Screen swapped;
    // The choice is made before the palette is set up. It is remembered at once, but entries 0 and
    // 15 change only when setUpPalette runs.
    swapped.restoreFontColour(8);
    EXPECT_EQ(swapped.palette(), DefaultPalette) << "the swap waits for the palette's set-up";
    swapped.setUpPalette(DefaultPalette);
    std::vector<uint32_t> want = defaults();
    want[0] = 0xFFFFFF;
    want[15] = 0;
    EXPECT_EQ(std::vector<uint32_t>(swapped.palette().begin(), swapped.palette().end()), want);
    EXPECT_TRUE(swapped.blackWhiteSwapped());
    EXPECT_EQ(swapped.fontColour(), 8);
    EXPECT_EQ(swapped.defaultForeground(), 7);
}

TEST_F(PaletteSetup, FileEntriesReplaceThePalette)
{
    writePal("$000000 black\n128\n$8000\n" + entriesFrom(3));
    EXPECT_EQ(setUpPalette(), PaletteFileResult::Loaded);
    EXPECT_EQ(screen.palette()[0], 0u);
    EXPECT_EQ(screen.palette()[1], 128u);
    EXPECT_EQ(screen.palette()[2], 0x8000u);
    EXPECT_EQ(screen.palette()[15], 15u);
}

TEST_F(PaletteSetup, AnyFaultGivesTheBuiltInPaletteAndAnError)
{
    // One entry too few, two empty lines in a row, and a leading space, which leaves an empty
    // number once the line is cut at its first space.
    const std::string faulty[] = {
        FifteenEntries,
        "1\n\n\n2\n" + entriesFrom(2),
        " 7\n" + entriesFrom(1),
    };
    for (const std::string& content : faulty) {
        SCOPED_TRACE(content);
        writePal(content);
        Palette out;
        out.fill(0x123456);
        EXPECT_EQ(loadPaletteFile(paletteFilePath(exe), out), PaletteFileResult::Bad);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x123456u), 16) << "nothing stored on failure";
        // The same file again through the start-up path: the error is reported, yet the screen
        // still gets a usable palette.
        EXPECT_EQ(setUpPalette(), PaletteFileResult::Bad);
        EXPECT_EQ(current(), defaults());
    }
    // A palette path that cannot be read as a file.
    QFile::remove(dir.filePath("Lumenwick.pal"));
    // A directory of that name exists, so the result is Bad and not Missing, as opening it as a
    // file fails. The file left by the loop has to go first, or mkdir would fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Lumenwick.pal"));
    EXPECT_EQ(setUpPalette(), PaletteFileResult::Bad);
    EXPECT_EQ(current(), defaults());
}

TEST_F(PaletteSetup, SwapBlackWhiteComplementsTheFileEntries)
{
    // Entry 0 is 128 so that complementing differs from merely exchanging black and white:
    // 0xFFFFFF - 0x80 is 0xFFFF7F. Entry 15 holds 15 and becomes 0xFFFFF0.
    writePal("128\n" + entriesFrom(1));
    screen.restoreFontColour(8);
    EXPECT_EQ(setUpPalette(), PaletteFileResult::Loaded);
    EXPECT_EQ(screen.palette()[0], 0xFFFF7Fu);
    EXPECT_EQ(screen.palette()[15], 0xFFFFFFu - 15);
}

TEST_F(PaletteSetup, RemembersTheFontColourAtStartUp)
{
    // Item 8 is the swap, which keeps foreground 7 but is reported as font colour 8. Items outside
    // 1..8 fall back to 7 without a swap.
    const struct {
        int item;
        int foreground, fontColour;
        bool swapped;
    } cases[] = {
        {1, 1, 1, false}, {6, 6, 6, false}, {7, 7, 7, false}, {8, 7, 8, true},
        {0, 7, 7, false}, {9, 7, 7, false}, {-3, 7, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // A new screen for each item, so that no colour or swap carries over from the case before.
        Screen s;
        s.restoreFontColour(c.item);
        EXPECT_EQ(s.defaultForeground(), c.foreground);
        EXPECT_EQ(s.attributes().foreground, c.foreground);
        EXPECT_EQ(s.fontColour(), c.fontColour);
        EXPECT_EQ(s.blackWhiteSwapped(), c.swapped);
    }
}

TEST_F(PaletteSetup, FontColourChoices)
{
    // There is no palette file in the new directory, so the screen starts with the defaults that
    // the later comparisons rely on.
    setUpPalette();
    const std::vector<uint32_t> plain = defaults();

    screen.chooseFontColour(8); // swap B/W
    EXPECT_TRUE(screen.blackWhiteSwapped());
    EXPECT_EQ(screen.fontColour(), 8);
    EXPECT_EQ(screen.defaultForeground(), 7);
    EXPECT_EQ(screen.palette()[0], 0xFFFFFFu);
    EXPECT_EQ(screen.palette()[15], 0u);

    screen.chooseFontColour(8); // again: stays in effect, not swapped back
    EXPECT_TRUE(screen.blackWhiteSwapped());
    EXPECT_EQ(screen.palette()[0], 0xFFFFFFu);

    screen.chooseFontColour(2); // Green restores entries 0 and 15
    EXPECT_FALSE(screen.blackWhiteSwapped());
    EXPECT_EQ(current(), plain);
    EXPECT_EQ(screen.defaultForeground(), 2);
    EXPECT_EQ(screen.attributes().foreground, 2);
    EXPECT_EQ(screen.fontColour(), 2);

    // Plain colours change the default foreground and the current attributes together, and leave
    // the palette alone.
    for (int item = 1; item <= 7; ++item) {
        screen.chooseFontColour(item);
        EXPECT_EQ(screen.defaultForeground(), item <= 6 ? item : 7);
        EXPECT_EQ(screen.attributes().foreground, screen.defaultForeground());
        EXPECT_EQ(current(), plain);
    }
    // The loop ended on 7, and items out of range must leave that colour in place with no swap.
    screen.chooseFontColour(0);
    screen.chooseFontColour(9);
    EXPECT_EQ(screen.fontColour(), 7);
    EXPECT_FALSE(screen.blackWhiteSwapped());
}

} // namespace
