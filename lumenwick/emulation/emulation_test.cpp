// The emulation's road as a whole: both interpreters in front of the screen model and the
// graphics layer, ENQ and its answer, the reset, and text that takes the short road in runs
// arriving exactly as it would one byte at a time.
#include "vt/glyphs.h"
#include "emulation/testterminal.h"

#include <gtest/gtest.h>

#include <QImage>

#include <random>
#include <string>
#include <vector>

namespace {

bool solid(const QImage& img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != colour)
                return false;
    return true;
}

class EmulationTest : public ::testing::Test {
protected:
    TestTerminal t;
    Screen& screen = t.screen();
};

// ---------------------------------------------------------------------------
// ENQ

TEST_F(EmulationTest, EnqAnswers)
{
    const struct {
        const char* name;
        std::string input;
        std::string replies;
        std::string row1;
    } cases[] = {
        {"ENQ alone", "\x05", "\x06", ""},
        {"ENQ between text", "A\x05" "B", "\x06", "AB"},
        {"ENQ kept in a graphics command that is carried out", "\x10P\x05 1,1\r", "", ""},
        {"ENQ held in a graphics command still collecting", "\x10PLOT\x05", "", ""},
        // A control byte inside an escape sequence acts as it comes; the sequence goes on.
        {"ENQ inside an escape sequence", "\x1b[\x05" "3CA", "\x06", "   A"},
        {"ENQ in a rejected graphics command", "\x10XYZ\x05\r", "\x06", "XYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestTerminal term;
        const uint8_t lastChar = term.screen().lastChar();
        const uint32_t moves = term.screen().cursorMoves();
        term.feed(c.input);
        EXPECT_EQ(term.events.replies, c.replies);
        EXPECT_EQ(term.rowText(1), c.row1);
        if (c.input == "\x05") {
            // Nothing on the screen: no cell, no cursor move, not even the last character,
            // and nothing for the log.
            EXPECT_EQ(term.screen().cursor(), (CellPosition{1, 1}));
            EXPECT_EQ(term.screen().cursorMoves(), moves);
            EXPECT_EQ(term.screen().lastChar(), lastChar);
            EXPECT_EQ(term.events.shown, "");
            EXPECT_FALSE(term.screen().changed()) << "no cell changed";
        }
    }
}

TEST_F(EmulationTest, ShownKeysAreCharacterOutputOnly)
{
    // What the window shows for keys typed offline: no ENQ answer, no interpreter.
    for (char b : std::string("\x05\x1b[1;1H\x10PLOT 1,1\r"))
        t.emulation.show(uint8_t(b));
    EXPECT_EQ(t.events.replies, "");
    EXPECT_EQ(t.rowText(1), "[1;1HPLOT 1,1");
    EXPECT_TRUE(t.events.accepted.empty());
    EXPECT_FALSE(t.graphics().isVisible());
}

// ---------------------------------------------------------------------------
// Reset and bell

TEST_F(EmulationTest, ResetKeepsASequenceBeingCollected)
{
    t.feed("\x1b[1");
    t.emulation.reset();
    t.feed("0H");
    EXPECT_EQ(screen.cursor(), (CellPosition{1, 10}));
    EXPECT_EQ(t.rowText(10), "");

    t.feed("\x10PLOT 3");
    t.emulation.reset();
    EXPECT_FALSE(t.graphics().isVisible());
    t.feed(",4\r");
    EXPECT_TRUE(t.graphics().isVisible());
    EXPECT_EQ(t.graphics().image().pixel(3, 4), toRgb(0x0000FF)) << "the reset's red pen plots the point";
    for (int r = 1; r <= ScreenRows; ++r)
        EXPECT_EQ(t.rowText(r), "");
}

TEST_F(EmulationTest, ResetReturnsToPowerOnState)
{
    t.feed("\x1b[6;4H\x1b" "7"); // a saved cursor at column 4, row 6
    t.feed("text on the screen");
    t.graphics().setInk(0, 255, 0, 3);
    t.graphics().drawLine(0, 0, 200, 100);
    t.graphics().present();
    screen.chooseFontColour(2);
    screen.attributes() = {3, 5, uint8_t(StyleBold | StyleUnderline), true, true};
    screen.setDimMode(DimMode::BrightTextAndBackground);
    screen.scrollRegion() = {5, 10};
    t.feed("\x1b[?1000h\x1b[?1006h");
    ASSERT_EQ(t.emulation.mouseMode(), MouseTrackNormal | MouseEncodeSgr);
    // The alternate screen holds text the reset must not bring back; the main one is left
    // with line drawing, no autowrap, no tab stops and the keys in application mode.
    t.feed("\x1b[?1049hon the alternate screen\x1b[?1049l\x1b)0\x0e\x1b[?7l\x1b[3g\x1b[?1h\x1b=\x1b[?1004h\x1b[?47h");
    ASSERT_TRUE(screen.alternateScreen());
    screen.setCursorEnabled(false);
    screen.setInsertMode(true);
    screen.cursorTo(30, 12);
    const RecordedEvents before = t.events;

    t.emulation.reset();

    const TextAttributes& a = screen.attributes();
    EXPECT_EQ(a.foreground, 2);
    EXPECT_EQ(a.background, 0);
    EXPECT_EQ(a.style, 0);
    EXPECT_FALSE(a.dim);
    EXPECT_FALSE(a.reverse);
    EXPECT_EQ(screen.scrollRegion().top, 1);
    EXPECT_EQ(screen.scrollRegion().bottom, 24);
    EXPECT_EQ(t.emulation.mouseMode(), 0);
    EXPECT_TRUE(screen.cursorEnabled());
    EXPECT_FALSE(screen.insertMode());
    EXPECT_FALSE(screen.alternateScreen());
    EXPECT_EQ(screen.characterSets(), CharacterSets{});
    EXPECT_TRUE(screen.autowrap());
    EXPECT_EQ(screen.tabStopAfter(1), 9);
    EXPECT_EQ(screen.tabStopAfter(72), 73);
    EXPECT_EQ(t.emulation.keyModes(), KeyModes{});
    EXPECT_FALSE(t.emulation.focusReports());
    EXPECT_EQ(screen.cursor(), (CellPosition{1, 1}));
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c)
            ASSERT_EQ(screen.cell(c, r), Cell{}) << "cell " << c << "," << r << " blank, on the plain background";
    EXPECT_FALSE(t.graphics().isVisible());
    EXPECT_TRUE(solid(t.graphics().image(), 0xFF000000u));
    EXPECT_EQ(t.graphics().pen().colour, 0x0000FFu);
    EXPECT_EQ(t.graphics().pen().width, 1);
    // What the reset leaves alone: the chosen colours, the saved cursor; and it sends,
    // rings and logs nothing.
    EXPECT_EQ(screen.defaultForeground(), 2);
    EXPECT_EQ(screen.dimMode(), DimMode::BrightTextAndBackground);
    EXPECT_EQ(t.events.replies, before.replies);
    EXPECT_EQ(t.events.bells, before.bells);
    EXPECT_EQ(t.events.shown, before.shown);
    t.feed("\x1b" "8");
    EXPECT_EQ(screen.cursor(), (CellPosition{4, 6}));
    // The alternate screen comes back blank.
    t.feed("\x1b[?47h");
    for (int r = 1; r <= ScreenRows; ++r)
        EXPECT_EQ(t.rowText(r), "") << "row " << r;
}

// Runs of text take the short road (Screen::putText); in the line-drawing set they too
// must hold the line glyphs, not the letters.
TEST_F(EmulationTest, RunsOfTextDrawTheLineDrawingSet)
{
    t.feed("\x1b(0lqqk\x1b(B lqk\r\n\x1b)0\x0emqqj\x0f mqj");
    const uint8_t row1[] = {0xDA, 0xC4, 0xC4, 0xBF, ' ', 'l', 'q', 'k'};
    const uint8_t row2[] = {0xC0, 0xC4, 0xC4, 0xD9, ' ', 'm', 'q', 'j'};
    for (int c = 1; c <= 8; ++c) {
        EXPECT_EQ(screen.cell(c, 1).ch, glyphFor(row1[c - 1])) << "row 1 column " << c;
        EXPECT_EQ(screen.cell(c, 2).ch, glyphFor(row2[c - 1])) << "row 2 column " << c;
    }
    EXPECT_EQ(t.events.shown, "lqqk lqk\r\nmqqj mqj") << "the log keeps the bytes as they came";
}

TEST_F(EmulationTest, EveryBellIsHandedOn)
{
    // The window decides how many it rings; the screen shows nothing for them.
    const uint32_t moves = screen.cursorMoves();
    t.feed(std::string(17, '\a'));
    EXPECT_EQ(t.events.bells, 17);
    EXPECT_EQ(screen.lastChar(), 7);
    EXPECT_EQ(screen.cursorMoves(), moves);
    EXPECT_EQ(screen.cursor(), (CellPosition{1, 1}));
    EXPECT_EQ(t.rowText(1), "");
    EXPECT_EQ(t.events.shown, "");
}

TEST(EmulationGraphics, SizeQueryThroughTheEmulation)
{
    TestTerminal t;
    t.feed("\x10?\r\n");
    EXPECT_EQ(t.events.replies, "800, 456\r");
    EXPECT_EQ(t.rowText(1), "");
}

// The reset empties the history with the screen; what scrolls off afterwards is kept again.
TEST_F(EmulationTest, ResetEmptiesTheHistory)
{
    for (int i = 0; i < 40; ++i)
        t.feed("line " + std::to_string(i) + "\r\n");
    ASSERT_EQ(t.emulation.history().size(), 17u);
    t.emulation.reset();
    EXPECT_EQ(t.emulation.history().size(), 0u);
    for (int i = 0; i < 25; ++i)
        t.feed("again\r\n");
    EXPECT_EQ(t.emulation.history().size(), 2u);
}


// What `clear` sends (ESC [ H ESC [ 2 J ESC [ 3 J) empties the history; ESC [ 2 J alone
// first keeps the erased screenful there, up to its last line that holds anything. The
// alternate screen adds nothing.
TEST_F(EmulationTest, ErasingTheScreenKeepsItsLinesAndEd3EmptiesTheHistory)
{
    auto lines = [&](TestTerminal& term, int count) {
        for (int i = 1; i <= count; ++i)
            term.feed("line " + std::to_string(i) + (i < count ? "\r\n" : ""));
    };
    auto historyText = [](const History& h, size_t i) {
        std::string s;
        for (int c = 0; c < ScreenColumns; ++c)
            s += char(h.row(i)[c].ch);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    {
        TestTerminal term;
        lines(term, 300);
        ASSERT_EQ(term.emulation.history().size(), 276u);
        term.feed("\x1b[H\x1b[2J\x1b[3J");
        EXPECT_EQ(term.emulation.history().size(), 0u) << "clear empties it";
        EXPECT_EQ(term.rowText(24), "");
    }
    {
        TestTerminal term;
        lines(term, 300);
        term.feed("\x1b[H\x1b[2J");
        const History& h = term.emulation.history();
        ASSERT_EQ(h.size(), 300u) << "lines 277-300 kept";
        EXPECT_EQ(historyText(h, 275), "line 276");
        EXPECT_EQ(historyText(h, 276), "line 277");
        EXPECT_EQ(historyText(h, 299), "line 300");
        for (int r = 1; r <= ScreenRows; ++r)
            EXPECT_EQ(term.rowText(r), "") << r;
    }
    {
        // Three lines at the top, blank rows below: only as far as the last with text; a
        // blank row between lines is kept with them.
        TestTerminal term;
        term.feed("one\r\n\r\nthree\x1b[2J");
        const History& h = term.emulation.history();
        ASSERT_EQ(h.size(), 3u);
        EXPECT_EQ(historyText(h, 1), "");
        EXPECT_EQ(historyText(h, 2), "three");
        // A blank screen adds nothing; nor does the alternate screen.
        term.feed("\x1b[2J\x1b[?1049h" "full screen\x1b[2J\x1b[?1049l");
        EXPECT_EQ(h.size(), 3u);
    }
}

// An ESC inside a graphics command is a separator there: once the command has ended, the
// escape-sequence interpreter is not left in the middle of a sequence.
TEST_F(EmulationTest, AnEscInsideAGraphicsCommandEndsWithIt)
{
    const struct {
        const char* name;
        std::string input;
        std::string row;
    } cases[] = {
        {"ESC before the CR", "\x10LINE 1,2,3,4\x1b\r\nDone", "Done"},
        {"ESC [ before the CR", "\x10LINE 1,2,3,4\x1b[\r\nDone", "Done"},
        {"a rejected command with an ESC", "\x10XYZ\x1b\r\nDone", "Done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestTerminal term;
        term.feed(c.input);
        std::string shown;
        for (int r = 1; r <= 3; ++r)
            if (!term.rowText(r).empty())
                shown = term.rowText(r);
        EXPECT_EQ(shown, c.row);
    }
}

// SGR reads every field a sequence of the longest length can hold.
TEST_F(EmulationTest, SgrTakesAllTheFieldsASequenceHolds)
{
    for (const int separators : {127, 130, 246}) {
        SCOPED_TRACE(separators);
        TestTerminal term;
        term.feed("\x1b[" + std::string(size_t(separators), ';') + "1mB");
        EXPECT_EQ(term.screen().cell(1, 1).style & StyleBold, StyleBold);
        EXPECT_EQ(term.rowText(1), "B");
    }
}

// ---------------------------------------------------------------------------
// Runs of text

// Everything a terminal shows and hands out, for comparing two of them.
struct Outcome {
    std::vector<Cell> cells;
    CellPosition cursor;
    uint8_t lastChar;
    std::string shown, replies;
    std::vector<std::string> accepted, rejected;
    int bells;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(const TestTerminal& t)
{
    Outcome o;
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c)
            o.cells.push_back(t.screen().cell(c, r));
    o.cursor = t.screen().cursor();
    o.lastChar = t.screen().lastChar();
    o.shown = t.events.shown;
    o.replies = t.events.replies;
    o.accepted = t.events.accepted;
    o.rejected = t.events.rejected;
    o.bells = t.events.bells;
    return o;
}

// Text outside any sequence takes the short road a row's run at a time; the result must be
// exactly that of the same bytes handed over one by one, whatever the bytes and however the
// line cut them.
TEST(EmulationRuns, BytesInOneGoShowAsBytesOneByOne)
{
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"lines that wrap and scroll", [] {
             std::string s;
             for (int i = 0; i < 60; ++i) {
                 for (int k = 0; k < 37 + i * 7 % 90; ++k)
                     s += char('!' + (i * 7 + k) % 94);
                 s += i % 3 ? "\r\n" : "\n";
             }
             return s;
         }()},
        {"colours between the words", "\x1b[31mred \x1b[1;42mbold on green\x1b[0m plain\r\n\x1b[7mreverse"},
        {"insert mode", "\x1b[4habcdef\x1b[1;3HXY\x1b[4lZ"},
        {"a margin region", "\x1b[5;10r\x1b[10;1H" + std::string(300, 'q') + "\r\nend"},
        {"tabs, backspaces, bells and glyph bytes", "a\tb\t\tc\b\bd\a\xB0\xDB\x7F e\x05" "f"},
        {"graphics commands between text", "text\x10LINE 1,2,3,4\r\nmore\x10XYZ\rafter\x10?\r"},
        {"sequences rejected and cut", "\x1b[?77hshown\x1b[1;2;3Hx\x1b\x1b[Hy"},
        {"line drawing in G0 and G1", [] {
             std::string s = "\x1b(0lqqqqqqk\x1b(B\r\n\x1b)0\x0ex\x0f text \x0ex\x0f\r\n";
             for (int i = 0; i < 30; ++i)
                 s += "\x1b(0" + std::string(size_t(i % 7 + 70), "qwertyuiop`~_"[i % 13]) + "\x1b(Babc\r\n";
             return s + "\x1b" "7\x1b(0\x1b" "8q\x0e\x1b" "7\x0f\x1b" "8q";
         }()},
        {"autowrap off and on", "\x1b[?7l" + std::string(100, 'a') + "\r\n\x1b[1;75H" + std::string(30, 'b') +
                                    "\t\tX\x1b[?7h" + std::string(100, 'c') + "\x1b[?7l\x1b(0" + std::string(90, 'q')},
        {"the alternate screen", "main text\x1b[?1049h\x1b[31malt\r\n" + std::string(200, 'z') +
                                     "\x1b[?1049lback\x1b[?47hx\x1b[?47l\x1b[?1047hy\x1b[?1047lz"},
        {"strings and control bytes inside sequences",
         "\x1b]0;title\x07text\x1b[1\r\n2Amore\x1bP+q544e\x1b\\x\x1b[5\x18y\x1b]2;cut\x1b[31mred\x1b_apc\x1b\\"
         "\x1b]" + std::string(300, 's') + "\x07" "after\x1b[3\x05" "C\x1b[" + std::string("\x00\x7f" "5G", 4) +
             std::string(1, '\0') + "nul"},
        {"tab stops, REP and whole-line moves", "\x1b[3g\x1b[1;5H\x1bH\x1b[1;30H\x1bH\r\tX\tY\tZ\x1b[5b\x1b[2Z"
                                                    "\x1b[5;20r\x1b[2S\x1b[T\x1b[3E\x1b[2F\x1b[40G\x1b[12d\x1b[9`q\x1b[3b"
                                                    "\x1b[r\x1b[1;1H" + std::string(85, 'r') + "\x1b[200b"},
        {"colour changes at and past the length a sequence may have",
         "\x1b[" + std::string(246, '1') + "mA\x1b[" + std::string(247, '2') + "mB\x1b[" + std::string(248, '3') +
             "mC\x1b[0;" + std::string(300, ';') + "1mD"},
        {"private, unknown and unfinished sequences", "\x1b[?25l\x1b[>c\x1b[1;2x\x1b[=5u\x1b[31;\x1b[32mX\x1b[1 q"
                                                      "\x1b[1$y\x1b[\x80m\xC3\x1b[33m\xA9\xE2\x82\x1b[34m\xAC\x1b[35"},
        {"answers and modes", "\x1b[c\x1b[5n\x1b[6n\x1b[?1;1004;1006;1000h\x1b=\x1b[!p\x1b[2 q\x1b[0%m\x1b[?1001s"
                              "\x1b[>4;2m\x1b[38;5;208;48:2::10:20:30m colours\x1b[22;24;27m"},
    };
    std::mt19937 random(7);
    for (const bool utf8 : {false, true})
    for (const auto& [what, bytes] : inputs) {
        SCOPED_TRACE(std::string(what) + (utf8 ? ", UTF-8" : ""));
        TestTerminal whole, single, pieces;
        for (TestTerminal* t : {&whole, &single, &pieces})
            t->emulation.setUtf8(utf8);
        whole.feed(bytes);
        for (char c : bytes)
            single.feed(std::string_view(&c, 1));
        for (size_t i = 0; i < bytes.size();) {
            const size_t n = std::min(bytes.size() - i, size_t(random() % 23 + 1));
            pieces.feed(std::string_view(bytes).substr(i, n));
            i += n;
        }
        EXPECT_TRUE(outcome(whole) == outcome(single)) << "all at once";
        EXPECT_TRUE(outcome(pieces) == outcome(single)) << "in pieces";
    }
}

} // namespace
