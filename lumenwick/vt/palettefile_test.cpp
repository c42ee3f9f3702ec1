// The palette file and the font-colour choices.
#include "graphics/palette.h"

#include "shell/dialogs.h"
#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

TEST(PaletteFile, PathIsBesideTheExecutableWithThePalExtension)
{
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(PaletteFilePath("/opt/lw/Lumenwick"), "/opt/lw/Lumenwick.pal");
    EXPECT_EQ(PaletteFilePath("/opt/lw/Lumenwick.bin"), "/opt/lw/Lumenwick.pal");
    EXPECT_EQ(PaletteFilePath("/opt/lw.d/Lumenwick"), "/opt/lw.d/Lumenwick.pal");
    EXPECT_EQ(PaletteFilePath("/opt/lw/.hidden"), "/opt/lw/.hidden.pal");
    EXPECT_EQ(PaletteFilePath("bin/Lumenwick"), cwd + "/bin/Lumenwick.pal");
    EXPECT_EQ(PaletteFilePath("/opt/lw/../lw/Lumenwick"), "/opt/lw/Lumenwick.pal");
}

TEST(PaletteFile, IntegersInEveryForm)
{
    const std::pair<const char*, int32_t> good[] = {
        {"0", 0}, {"128", 128}, {"+128", 128}, {"-1", -1}, {"\t\t42", 42}, {"$8000", 0x8000},
        {"$00FFffFF", 0xFFFFFF}, {"x1F", 0x1F}, {"X1f", 0x1F}, {"0x10", 16}, {"0X10", 16},
        {"%1010", 10}, {"&17", 15}, {"-$10", -16}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1}, {"$80000000", INT_MIN}, {"%11111111111111111111111111111111", -1},
        {"&37777777777", -1}, {"-$80000000", INT_MIN}, {"00000000000000000000012", 12},
    };
    for (auto [text, want] : good) {
        int32_t value = 12345;
        EXPECT_TRUE(ParsePaletteInteger(text, value)) << text;
        EXPECT_EQ(value, want) << text;
    }
    const char* bad[] = {"", "\t", "-", "+", "$", "0x", "%", "&", "12a", "$G", "%102", "&8", "2147483648",
                         "-2147483649", "$100000000", "-$80000001", " 1", "1\t", "--1", "1.0", "0b1", "\xb5"};
    for (const char* text : bad) {
        int32_t value;
        EXPECT_FALSE(ParsePaletteInteger(text, value)) << text;
    }
}

// Entries k..15 of a file whose entry i is the number i.
std::string From(int k)
{
    std::string s;
    for (int i = k; i < 16; ++i)
        s += std::to_string(i) + "\n";
    return s;
}
const std::string FifteenEntries = From(0).erase(From(0).rfind("15\n"));

TEST(PaletteFile, FileContents)
{
    std::vector<uint32_t> counting(16);
    for (int i = 0; i < 16; ++i)
        counting[size_t(i)] = uint32_t(i);
    auto with = [&](std::initializer_list<std::pair<int, uint32_t>> changes) {
        std::vector<uint32_t> v = counting;
        for (auto [i, c] : changes)
            v[size_t(i)] = c;
        return v;
    };
    struct Case {
        std::string content;
        bool ok;
        std::vector<uint32_t> entries;
    } cases[] = {
        {From(0), true, counting},
        {"$000000 black\n128\n$8000 green, dark\n" + From(3), true, with({{0, 0}, {1, 128}, {2, 0x8000}})},
        {"$00FFFFFF white\n0x7f\n%11\n&10 \n-1\n" + From(5), true,
         with({{0, 0xFFFFFF}, {1, 0x7F}, {2, 3}, {3, 8}, {4, 0xFFFFFFFF}})},
        {"\n5\n\n6\n" + From(2), true, with({{0, 5}, {1, 6}})},          // single empty lines skipped
        {"1\r\n2\r\n\r\n3\r\n" + From(3), true, with({{0, 1}, {1, 2}, {2, 3}})}, // CR LF
        {"\t\t9\tcomment-less\n" + From(1), false, {}},                  // a tab is no comment mark
        {From(0) + "junk\n\n\nmore junk", true, counting},              // after the 16th: ignored
        {FifteenEntries, false, {}}, // 15 entries
        {"1\n\n\n2\n" + From(2), false, {}},                             // two empty lines
        {" 7\n" + From(1), false, {}},                                   // leading space
        {"seven\n" + From(1), false, {}},
        {"$1000000000\n" + From(1), false, {}},
        {"0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15", true, counting}, // no final line end
        {"0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n\n", false, {}},      // empty line, then the end
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        uint32_t out[16];
        std::fill(out, out + 16, 0xABCDEFu);
        ASSERT_EQ(ParsePaletteFile(c.content, out), c.ok);
        if (c.ok)
            EXPECT_EQ(std::vector<uint32_t>(out, out + 16), c.entries);
        else
            EXPECT_EQ(std::count(out, out + 16, 0xABCDEFu), 16) << "nothing stored on failure";
    }
}

class PaletteSetup : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString exe;
    std::vector<std::string> messages;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        exe = dir.filePath("Lumenwick");
        SwapBlackWhite = false;
        FontColourChecked = 7;
        DefaultForeground = 7;
        TextAttributes = TTextAttributes();
        std::fill(Palette, Palette + 16, 0x123456u);
        TDialogAnswers answers;
        answers.message = [this](const std::string& m) { messages.push_back(m); };
        SetDialogAnswers(answers);
    }
    void TearDown() override
    {
        ClearDialogAnswers();
        SwapBlackWhite = false;
        FontColourChecked = 7;
        DefaultForeground = 7;
        TextAttributes = TTextAttributes();
        std::copy(DefaultPalette, DefaultPalette + 16, Palette);
    }
    void WritePal(const std::string& content)
    {
        QFile f(dir.filePath("Lumenwick.pal"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    std::vector<uint32_t> Current() const { return std::vector<uint32_t>(Palette, Palette + 16); }
    static std::vector<uint32_t> Defaults() { return std::vector<uint32_t>(DefaultPalette, DefaultPalette + 16); }
};

const char* const ErrorMessage = "\r      Error reading .PAL file, using default VT palette      \r";

TEST_F(PaletteSetup, NoFileGivesTheBuiltInPalette)
{
    SetupPalette(exe);
    EXPECT_EQ(Current(), Defaults());
    SwapBlackWhite = true;
    SetupPalette(exe);
    std::vector<uint32_t> swapped = Defaults();
    swapped[0] = 0xFFFFFF;
    swapped[15] = 0;
    EXPECT_EQ(Current(), swapped);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PaletteSetup, FileEntriesReplaceThePalette)
{
    WritePal("$000000 black\n128\n$8000\n" + From(3));
    SetupPalette(exe);
    EXPECT_EQ(Palette[0], 0u);
    EXPECT_EQ(Palette[1], 128u);
    EXPECT_EQ(Palette[2], 0x8000u);
    EXPECT_EQ(Palette[15], 15u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PaletteSetup, AnyFaultGivesTheBuiltInPaletteAndOneMessage)
{
    const std::string faulty[] = {
        FifteenEntries,
        "1\n\n\n2\n" + From(2),
        " 7\n" + From(1),
    };
    for (const std::string& content : faulty) {
        SCOPED_TRACE(content);
        messages.clear();
        WritePal(content);
        SetupPalette(exe);
        EXPECT_EQ(Current(), Defaults());
        EXPECT_EQ(messages, std::vector<std::string>{ErrorMessage});
    }
    // A palette path that cannot be read as a file.
    messages.clear();
    QFile::remove(dir.filePath("Lumenwick.pal"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Lumenwick.pal"));
    SetupPalette(exe);
    EXPECT_EQ(Current(), Defaults());
    EXPECT_EQ(messages, std::vector<std::string>{ErrorMessage});
}

TEST_F(PaletteSetup, SwapBlackWhiteComplementsTheFileEntries)
{
    WritePal("128\n" + From(1));
    SwapBlackWhite = true;
    SetupPalette(exe);
    EXPECT_EQ(Palette[0], 0xFFFF7Fu);
    EXPECT_EQ(Palette[15], 0xFFFFFFu - 15);
}

TEST_F(PaletteSetup, FontColourChoices)
{
    SetupPalette(exe);
    const std::vector<uint32_t> plain = Defaults();

    ChooseFontColour(8); // swap B/W
    EXPECT_TRUE(SwapBlackWhite);
    EXPECT_EQ(FontColourChecked, 8);
    EXPECT_EQ(DefaultForeground, 7);
    EXPECT_EQ(Palette[0], 0xFFFFFFu);
    EXPECT_EQ(Palette[15], 0u);

    ChooseFontColour(8); // again: stays in effect, not swapped back
    EXPECT_TRUE(SwapBlackWhite);
    EXPECT_EQ(Palette[0], 0xFFFFFFu);

    ChooseFontColour(2); // Green restores entries 0 and 15
    EXPECT_FALSE(SwapBlackWhite);
    EXPECT_EQ(Current(), plain);
    EXPECT_EQ(DefaultForeground, 2);
    EXPECT_EQ(TextAttributes.Foreground, 2);
    EXPECT_EQ(FontColourChecked, 2);

    for (int item = 1; item <= 7; ++item) {
        ChooseFontColour(item);
        EXPECT_EQ(DefaultForeground, item <= 6 ? item : 7);
        EXPECT_EQ(TextAttributes.Foreground, DefaultForeground);
        EXPECT_EQ(Current(), plain);
    }
    ChooseFontColour(0);
    ChooseFontColour(9);
    EXPECT_EQ(FontColourChecked, 7);
}

} // namespace
