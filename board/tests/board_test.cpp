// The board libraries against the real terminal: what each call sends goes through the
// terminal's receive pipeline, and the tests look at the graphics layer's pixels, the
// screen's text and cursor, and at what the questions read back from the terminal's
// answers. Every test runs for the C library and for the Python module.
#include "boardlibraries.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Colours are 0xRRGGBB, as terminal.pixel() gives them. Black is also what an untouched or erased
// pixel reads as, so drawn() can take every other value as drawn.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Green = 0x00FF00;
constexpr uint32_t Blue = 0x0000FF;

// Each test gets its own fixture, so it starts with a new terminal, an empty layer and a library
// that has sent nothing. The parameter, "C" or "Python", picks the library behind call().
class Pipeline : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test reaches library
        // while it is still null.
        ASSERT_TRUE(terminal.connected());
        if (GetParam() == "C")
            library = std::make_unique<CLibrary>(terminal);
        else
            library = std::make_unique<PythonLibrary>(terminal);
    }

    std::string call(const std::string& name, const std::vector<int64_t>& args = {})
    {
        return library->call(name, args);
    }

    // Pixels of colour in the rectangle, both corners included, clipped to the layer.
    int count(uint32_t colour, int x1 = 0, int y1 = 0, int x2 = INT_MAX, int y2 = INT_MAX)
    {
        const auto [w, h] = terminal.layerSize();
        int n = 0;
        // Both corners are cut to the layer before the loops start, so the INT_MAX defaults mean
        // "to the edge" and pixel() is never asked for a point outside.
        for (int y = std::max(y1, 0); y <= std::min(y2, h - 1); ++y)
            for (int x = std::max(x1, 0); x <= std::min(x2, w - 1); ++x)
                n += terminal.pixel(x, y) == colour;
        return n;
    }
    int drawn(int x1 = 0, int y1 = 0, int x2 = INT_MAX, int y2 = INT_MAX)
    {
        const auto [w, h] = terminal.layerSize();
        // The area is clipped just as count() clips, so the subtraction compares the same pixels.
        // On an 800 by 456 layer, drawn(0, 205, 799, 455) has an area of 800 * 251 = 200800. The
        // rectangle has to overlap the layer for the product to mean anything.
        const int area = (std::min(x2, w - 1) - std::max(x1, 0) + 1) * (std::min(y2, h - 1) - std::max(y1, 0) + 1);
        return area - count(Black, x1, y1, x2, y2);
    }
    // A rejected command or sequence is shown as text: a blank screen means every one
    // was carried out.
    void expectBlankScreen()
    {
        // A failure prints all bytes sent so far, which shows the command that was refused.
        for (int row = 1; row <= 24; ++row)
            EXPECT_EQ(terminal.rowText(row), "") << "row " << row << " after " << library->written();
    }

    // The library keeps a reference to the terminal. Members are destroyed in reverse order, so
    // the terminal has to be declared first to outlive it.
    HeadlessTerminal terminal;
    std::unique_ptr<BoardLibrary> library;
};

TEST_P(Pipeline, LinesRunWhereTheirEndsSayAndThePenFollows)
{
    call("ink", {0, 255, 0, 1});
    call("line", {10, 20, 110, 20});
    // The loop stops before 110 because a line leaves its end pixel out: x runs from 10 to 109,
    // which is 100 pixels.
    for (int x = 10; x < 110; ++x)
        EXPECT_EQ(terminal.pixel(x, 20), Green) << x;
    EXPECT_EQ(drawn(), 100) << "a one-pixel line, end point left out, nothing else";

    call("line", {200, 100, 200, 150});
    call("drawTo", {260, 150}); // from where the last line ended
    // The first line covers y 100 to 149 and leaves out (200,150). The second starts on that very
    // pixel and covers x 200 to 259, so the corner is set once and the counts are 50 and 60.
    EXPECT_EQ(count(Green, 200, 100, 200, 149), 50);
    EXPECT_EQ(count(Green, 200, 150, 259, 150), 60);

    call("moveTo", {300, 300});
    call("drawTo", {340, 340});
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(terminal.pixel(300 + i, 300 + i), Green) << i;
    // The sum over the whole layer, 250, also catches stray pixels that the checks on single lines
    // would not see.
    EXPECT_EQ(drawn(), 100 + 50 + 60 + 40);
    expectBlankScreen();
}

TEST_P(Pipeline, AFillStaysInsideItsOutline)
{
    call("ink", {0, 0, 255, 1});
    call("moveTo", {50, 50});
    // The path returns to its start, and each line begins on the pixel the one before left out, so
    // the outline has no gap through which the fill could leak. The first element names the pair
    // type for the other braces.
    for (auto [x, y] : {std::pair{150, 50}, {150, 120}, {50, 120}, {50, 50}})
        call("drawTo", {x, y});
    const int outline = count(Blue);
    EXPECT_GE(outline, 2 * 100 + 2 * 70 - 1) << "a corner pixel may be left out, no more";
    call("fill", {100, 80});
    // Inside the outline x runs from 51 to 149 and y from 51 to 119, so 99 * 69 = 6831 pixels have
    // to be blue.
    EXPECT_EQ(count(Blue, 51, 51, 149, 119), 99 * 69) << "the whole inside";
    EXPECT_EQ(count(Blue), outline + 99 * 69) << "and nothing outside the outline";

    // The pen colour alone bounds a fill: a green one floods over the blue.
    call("ink", {0, 255, 0, 1});
    call("fill", {0, 0});
    // The start point lies outside the blue box, so only a fill that crosses both the outline and
    // the blue inside can reach every pixel of the layer.
    EXPECT_EQ(count(Green), terminal.layerSize().first * terminal.layerSize().second);
    expectBlankScreen();
}

TEST_P(Pipeline, PlotSetsOnePixelWhateverThePenWidth)
{
    // A width of 9 would show as a blot of many pixels if plot used it; the count of one below
    // rules that out.
    call("ink", {255, 255, 0, 9});
    call("plot", {300, 200});
    EXPECT_EQ(terminal.pixel(300, 200), 0xFFFF00u);
    EXPECT_EQ(drawn(), 1);
}

TEST_P(Pipeline, InkInBlackErases)
{
    call("ink", {0, 255, 0, 5});
    call("line", {20, 40, 220, 40});
    // The line is 200 long and 5 wide, about 1000 pixels; 900 leaves room for the shape of its
    // ends. Without this check the zero below would also pass if nothing had ever been drawn.
    ASSERT_GT(drawn(), 900);
    call("ink", {0, 0, 0, 5});
    call("line", {20, 40, 220, 40});
    EXPECT_EQ(drawn(), 0);
}

TEST_P(Pipeline, ClearTakesBothCornersAndNothingElse)
{
    call("ink", {0, 255, 0, 1});
    call("moveTo", {0, 0});
    // The outline of the square from (0,0) to (99,99), filled below, gives a solid block of 100 *
    // 100 pixels. As in the fill test, one corner pixel may be missing.
    for (auto [x, y] : {std::pair{99, 0}, {99, 99}, {0, 99}, {0, 0}})
        call("drawTo", {x, y});
    call("fill", {50, 50});
    const int block = count(Green);
    ASSERT_GE(block, 100 * 100 - 1);
    call("clear", {40, 30, 20, 10}); // corners in either order
    // With both corners included, x 20 to 40 and y 10 to 30 are 21 pixels each way, 441 in all.
    // The second count shows that the block lost exactly these.
    EXPECT_EQ(count(Black, 20, 10, 40, 30), 21 * 21);
    EXPECT_EQ(count(Green), block - 21 * 21);
}

TEST_P(Pipeline, ScrollMovesTheContentAndBlanksWhatItUncovers)
{
    call("ink", {0, 255, 0, 1});
    call("plot", {10, 10});
    call("plot", {98, 98});
    // The shift of 5 and 3 takes (10,10) to (15,13). It would take (98,98) to (103,101), past the
    // block's edge at 99, so that pixel is lost and not painted outside the block.
    call("scroll", {0, 0, 99, 99, 5, 3});
    EXPECT_EQ(terminal.pixel(15, 13), Green);
    EXPECT_EQ(drawn(), 1) << "the pixel near the far corner went out of the block";
    call("scroll", {0, 0, 99, 99, -15, -13});
    EXPECT_EQ(terminal.pixel(0, 0), Green);
    // A count of one also proves that the old place at (15,13) was blanked: the pixel was moved,
    // not copied.
    EXPECT_EQ(drawn(), 1);
}

TEST_P(Pipeline, ArcsRunClockwiseFromTheFirstBearing)
{
    // Circle of radius 100 about (200, 200).
    call("ink", {0, 255, 0, 1});
    call("arc", {100, 100, 300, 300, 0, 90}); // twelve to three o'clock
    // The quarter lies up and to the right of the centre. The rectangles stay 5 pixels clear of
    // the axes through (200,200), so pixels at the arc's two ends don't upset the zero counts. The
    // arc is about 157 long, so more than 100 pixels must show.
    EXPECT_GT(drawn(205, 95, 305, 195), 100);
    EXPECT_EQ(drawn(0, 205, 799, 455), 0);
    EXPECT_EQ(drawn(0, 0, 195, 455), 0);

    call("ink", {0, 0, 0, 1});
    // Drawing the same arc in black takes it away again, so the counts for the next arc start from
    // an empty layer.
    call("arc", {100, 100, 300, 300, 0, 90});
    ASSERT_EQ(drawn(), 0);
    call("ink", {0, 255, 0, 1});
    // Swapping the bearings does not give the same quarter: clockwise from 90 to 0 passes through
    // the bottom and the left and leaves the upper right empty.
    call("arc", {100, 100, 300, 300, 90, 0}); // the other three quarters
    EXPECT_EQ(drawn(205, 95, 305, 195), 0);
    EXPECT_GT(drawn(0, 205, 799, 455), 200);
    EXPECT_GT(drawn(0, 0, 195, 455), 200);

    call("arc", {400, 100, 500, 200, 45, 45}); // equal bearings: the whole ellipse
    // The four points are the top, right, bottom and left of the ellipse. Each is looked for in a
    // box of 5 by 5 pixels, because rounding may shift the curve slightly. The earlier circle ends
    // at x 300, so it can't be what is found here.
    for (auto [x, y] : {std::pair{450, 100}, {499, 150}, {450, 199}, {400, 150}})
        EXPECT_GT(drawn(x - 2, y - 2, x + 2, y + 2), 0) << x << "," << y;
}

TEST_P(Pipeline, TextAroundCommandsStaysWhereItWas)
{
    library->text("abc");
    call("ink", {0, 255, 0, 2});
    call("line", {0, 0, 50, 50});
    // The commands and the question stand in the middle of a word. If any of them moved the cursor
    // or printed a character, "def" would not join "abc" on row 1.
    call("querySize");
    library->text("def\r\nghi");
    EXPECT_EQ(terminal.rowText(1), "abcdef");
    EXPECT_EQ(terminal.rowText(2), "ghi");
}

TEST_P(Pipeline, TheSizeAnswerIsTheLayersSize)
{
    const auto [w, h] = terminal.layerSize();
    // Both libraries' results arrive in Python's notation, so one expected string serves for both.
    EXPECT_EQ(call("querySize"), "(" + std::to_string(w) + ", " + std::to_string(h) + ")");
    expectBlankScreen();
}

TEST_P(Pipeline, NoAnswerWithoutATerminalOnTheLine)
{
    terminal.disconnect();
    // The question is still sent, but no byte comes back; the call has to end with None and not
    // wait for ever.
    EXPECT_EQ(call("querySize"), "None");
    EXPECT_EQ(call("cursorPosition"), "None");
}

TEST_P(Pipeline, CursorMovesAndReportsWhereItIs)
{
    call("cursorTo", {5, 10});
    // The terminal's own cursor is checked first, so a wrong answer in the next line points to the
    // report or its reader and not to the move.
    EXPECT_EQ(terminal.cursor(), (HeadlessTerminal::Position{5, 10}));
    EXPECT_EQ(call("cursorPosition"), "(5, 10)");

    call("cursorTo", {3, 1});
    // Eighty characters fill row 3 exactly. The cursor does not go to row 4 until another
    // character comes, and until then the report gives column 81.
    library->text(std::string(80, 'x'));
    EXPECT_EQ(call("cursorPosition"), "(3, 81)") << "a wrap is pending";
}

TEST_P(Pipeline, CursorTargetsAreHeldToTheScreen)
{
    // Row and column are held separately: {-1, 40} changes only the row, {12, 81} only the column.
    const struct {
        int64_t row, column;
        HeadlessTerminal::Position at;
    } cases[] = {
        {0, 0, {1, 1}},
        {-1, 40, {1, 40}},
        {30, 5, {24, 5}},
        {12, 81, {12, 80}},
        {INT32_MIN, INT32_MIN, {1, 1}},
        {INT32_MAX, INT32_MAX, {24, 80}},
        {INT32_MIN, INT32_MAX, {1, 80}},
    };
    for (const auto& c : cases) {
        // No case expects (7,7), so a move that was ignored can't pass by leaving the cursor where
        // the case before it put it.
        call("cursorTo", {7, 7});
        call("cursorTo", {c.row, c.column});
        EXPECT_EQ(terminal.cursor(), c.at) << c.row << ", " << c.column;
    }
    expectBlankScreen();
}

TEST_P(Pipeline, AttributesAndColours)
{
    // The default text colour depends on the user's choice, so it is read from the terminal; the
    // default background is expected as 0 throughout.
    const int plain = terminal.defaultForeground();
    using A = HeadlessTerminal::Attributes;
    // style bits as in the libraries: 1 bold, 2 dim, 4 underline, 8 reverse
    call("textAttributes", {1 | 4, 1, 4});
    // After the two colours, the first two flags answer to style bits 1 and 4 and the last two to
    // bits 2 and 8.
    EXPECT_EQ(terminal.attributes(), (A{1, 4, true, true, false, false}));
    call("textColour", {2, 9}); // the style stays
    EXPECT_EQ(terminal.attributes(), (A{2, 0, true, true, false, false}));
    // Bits 1 and 4 are still on from the calls above; both must be off afterwards, since this call
    // replaces the style and does not add to it.
    call("textAttributes", {2 | 8, 7, 0}); // starts from plain
    EXPECT_EQ(terminal.attributes(), (A{7, 0, false, false, true, true}));
    call("textAttributes", {0, 99, -3}); // no such colours: the defaults
    EXPECT_EQ(terminal.attributes(), (A{plain, 0, false, false, false, false}));
    // 15 is 1 + 2 + 4 + 8, all styles at once, so the reset that follows has every flag and both
    // colours to undo.
    call("textAttributes", {15, 3, 6});
    EXPECT_EQ(terminal.attributes(), (A{3, 6, true, true, true, true}));
    call("textReset");
    EXPECT_EQ(terminal.attributes(), (A{plain, 0, false, false, false, false}));
    expectBlankScreen();
}

TEST_P(Pipeline, ClearingTextAndTheCursorMarker)
{
    library->text("first row\r\nsecond row\r\nthird row");
    // Column 7 of "second row" is the space, so clearing from there leaves the six letters of
    // "second".
    call("cursorTo", {2, 7});
    call("clearToEndOfLine");
    EXPECT_EQ(terminal.rowText(2), "second");
    EXPECT_EQ(terminal.cursor(), (HeadlessTerminal::Position{2, 7}));
    // The cursor is still in column 7, yet the whole row goes, including the letters to its left.
    // Rows 1 and 3 show that the neighbours are untouched.
    call("clearLine");
    EXPECT_EQ(terminal.rowText(1), "first row");
    EXPECT_EQ(terminal.rowText(2), "");
    EXPECT_EQ(terminal.rowText(3), "third row");
    EXPECT_EQ(terminal.cursor(), (HeadlessTerminal::Position{2, 7}));
    call("clearScreen");
    expectBlankScreen();
    EXPECT_EQ(terminal.cursor(), (HeadlessTerminal::Position{1, 1}));

    call("showCursor", {0});
    EXPECT_FALSE(terminal.cursorEnabled());
    call("showCursor", {1});
    EXPECT_TRUE(terminal.cursorEnabled());
}

// Numbers at the ends of the 32-bit range: every command is carried out (nothing shows
// as text) and clipped to the layer.
TEST_P(Pipeline, ExtremeArgumentsAreCarriedOutAndClipped)
{
    const int64_t Min = INT32_MIN, Max = INT32_MAX;
    const auto [w, h] = terminal.layerSize();

    call("ink", {Max, Min, 128, Min}); // components held to 0..255; any width draws
    call("plot", {3, 3});
    // Max is held to 255, Min to 0, and 128 stays, which makes 0xFF0080.
    EXPECT_EQ(terminal.pixel(3, 3), 0xFF0080u);

    call("ink", {0, 255, 0, 1});
    // The ends are 2^32 - 1 apart, more than a signed 32-bit difference can hold. The visible part
    // still has to be complete, one pixel for each of the w columns.
    call("line", {Min, 50, Max, 50});
    EXPECT_EQ(count(Green, 0, 50, w - 1, 50), w);
    call("moveTo", {Max, Max});
    call("drawTo", {Min, Min}); // the diagonal through the origin
    // From (Max,Max) to (Min,Min) x and y fall in step, so the line passes through every (i,i);
    // every 37th is tried.
    for (int i = 0; i < h; i += 37)
        EXPECT_EQ(terminal.pixel(i, i), Green) << i;
    // The results of these calls are not looked at one by one. They have to be accepted, and the
    // clear below then has to remove whatever they left.
    call("plot", {Min, Max});
    call("plot", {Max, Min});
    call("fill", {Min, Min});
    call("arc", {Min, Min, Max, Max, Min, Max});
    call("arc", {0, 0, 100, 100, Max, Min});
    call("scroll", {Min, Min, Max, Max, Min, Max});
    call("scroll", {0, 0, 99, 99, Max, Max});
    call("clear", {Min, Min, Max, Max});
    EXPECT_EQ(drawn(), 0) << "the clear covers the layer";
    // Shapes shrunk to a single point far outside the layer come last; here only the blank screen
    // and the next answer are checked.
    call("ink", {Min, Min, Min, Max});
    call("scroll", {Min, Min, Min, Min, Min, Min});
    call("arc", {Min, Min, Min, Min, Min, Min});
    call("line", {Max, Max, Max, Max});
    expectBlankScreen();
    // Still in step: the next question is answered.
    EXPECT_EQ(call("querySize"), "(" + std::to_string(w) + ", " + std::to_string(h) + ")");
}

// The generator uses the parameter itself as the suffix, so test names end in /C or /Python.
INSTANTIATE_TEST_SUITE_P(Libraries, Pipeline, ::testing::Values("C", "Python"),
                         [](const auto& info) { return info.param; });

// The two libraries send the same bytes for the same calls.
TEST(Libraries, CAndPythonSendTheSameBytes)
{
    // Ordinary, negative and extreme numbers are mixed, along with colours and rows out of range,
    // so the libraries must also agree on how they treat those. The two questions are not in the
    // list.
    const std::vector<std::pair<std::string, std::vector<int64_t>>> calls = {
        {"arc", {1, -2, 300, 400, 0, 359}},
        {"clear", {INT32_MIN, 0, INT32_MAX, -1}},
        {"drawTo", {-7, 7}},
        {"fill", {12, 34}},
        {"ink", {255, 128, 0, 3}},
        {"line", {0, 1, 22, 333}},
        {"moveTo", {4444, -55555}},
        {"plot", {INT32_MIN, INT32_MIN}},
        {"scroll", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
        {"cursorTo", {-3, 1000000}},
        {"showCursor", {0}},
        {"showCursor", {1}},
        {"textAttributes", {15, 5, 2}},
        {"textAttributes", {0, 9, 9}},
        {"textColour", {0, 7}},
        {"textColour", {-1, 10}},
        {"textReset", {}},
        {"clearScreen", {}},
        {"clearLine", {}},
        {"clearToEndOfLine", {}},
    };
    std::string c, python;
    {
        // Each library gets its own terminal, so the second run starts from the same state as the
        // first.
        HeadlessTerminal terminal;
        CLibrary library(terminal);
        for (const auto& [name, args] : calls)
            library.call(name, args);
        // The bytes 0x01 and 0xff are not printable ASCII; both libraries have to pass them on
        // without encoding or dropping them.
        library.text("text \x01\xff");
        c = library.written();
    }
    {
        HeadlessTerminal terminal;
        PythonLibrary library(terminal);
        for (const auto& [name, args] : calls)
            library.call(name, args);
        library.text("text \x01\xff");
        python = library.written();
    }
    // Two empty strings would be equal too, so the amount is checked first.
    EXPECT_GT(c.size(), 300u);
    EXPECT_EQ(c, python);
}

// Python numbers have no 32-bit bound and may be fractions: held and cut like the
// terminal does, they still give accepted commands.
TEST(PythonModule, NumbersBeyondThirtyTwoBitsAndFractions)
{
    HeadlessTerminal terminal;
    PythonLibrary library(terminal);
    const auto [w, h] = terminal.layerSize();
    // 1e9 is held to 255, 255.9 is cut to 255 and -0.5 to 0, which gives the yellow 0xFFFF00
    // expected below.
    library.evaluate("ink(1e9, 255.9, -0.5, 1)");
    library.evaluate("line(-10**40, 60, 10**40, 60)");
    for (int x = 0; x < w; x += 50)
        EXPECT_EQ(terminal.pixel(x, 60), 0xFFFF00u) << x;
    library.evaluate("line(float('-inf'), 70, float('inf'), 70)");
    EXPECT_EQ(terminal.pixel(w - 1, 70), 0xFFFF00u);
    library.evaluate("plot(10.99, -0.99)"); // cut toward zero: (10, 0)
    EXPECT_EQ(terminal.pixel(10, 0), 0xFFFF00u);
    EXPECT_EQ(library.evaluate("querySize(timeout=1)"),
              "(" + std::to_string(w) + ", " + std::to_string(h) + ")");
    // Python writes large floats as 1e+40; a number in that form must not reach the terminal.
    EXPECT_EQ(library.written().find("e+"), std::string::npos) << library.written();
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(terminal.rowText(row), "") << library.written();
}

// The C library's reader on its own, fed from a script of bytes and silences.
class CReplies : public ::testing::Test {
protected:
    // Hands out the script one byte per call and ignores the timeout, so silences cost no time.
    // Once the script is used up every further call is a silence.
    static int readScript(void* context, uint32_t)
    {
        auto* self = static_cast<CReplies*>(context);
        if (self->at >= self->script.size())
            return -1;
        const char b = self->script[self->at++];
        // The cast keeps bytes above 127 positive; as a signed char, 0xff would look like the -1
        // of a silence.
        return b == '~' ? -1 : uint8_t(b); // '~' stands for a silence
    }
    static void discard(void*, const char*, size_t) {}

    // Taking this here is fine although script and at are declared later: readScript uses them
    // only once a test asks a question.
    LwTerminal link{discard, readScript, this};
    std::string script;
    size_t at = 0;
};

TEST_F(CReplies, SizeAnswersAmongOtherBytes)
{
    // The last script ends in a well-formed answer, so the false there shows that the reader gives
    // up after a limited number of unwanted bytes and does not search on for ever.
    const struct {
        const char* script;
        bool answered;
        int32_t width, height;
    } cases[] = {
        {"800, 456\r", true, 800, 456},
        {"abc\x1b[A800, 456\r", true, 800, 456},        // keys typed before the answer
        {"12, x640, 384\r", true, 640, 384},            // a broken start, then the answer
        {"7640, 384\r", true, 7640, 384},               // digits run on: one number
        {"800, 456", false, 0, 0},                      // no CR
        {"800, 4~56\r", false, 0, 0},                   // a silence inside the answer
        {"800,456\r", false, 0, 0},                     // not the terminal's answer
        {"", false, 0, 0},                              // nobody there
        {"\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"
         "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r1, 2\r",
         false, 0, 0},                                  // too much noise: gives up
    };
    for (const auto& c : cases) {
        script = c.script;
        at = 0;
        // -1 is not a size in any case, so it shows whether the call wrote to the variables.
        int32_t w = -1, h = -1;
        EXPECT_EQ(lwQuerySize(&link, 10, &w, &h), c.answered) << c.script;
        if (c.answered) {
            EXPECT_EQ(w, c.width) << c.script;
            EXPECT_EQ(h, c.height) << c.script;
        } else {
            EXPECT_EQ(w, -1) << "left alone without an answer";
        }
    }
}

TEST_F(CReplies, CursorReportsAmongOtherBytes)
{
    // An arrow key's sequence starts with the same two bytes as a report, and a second ESC has to
    // start the match afresh. A report without a row, or one cut off before the R, is no answer.
    const struct {
        const char* script;
        bool answered;
        int32_t row, column;
    } cases[] = {
        {"\x1b[3;81R", true, 3, 81},
        {"\x1b[A\x1b[12;5R", true, 12, 5},
        {"\x1b\x1b[1;1R", true, 1, 1},
        {"\x1b[;5R", false, 0, 0},
        {"\x1b[3;5", false, 0, 0},
    };
    for (const auto& c : cases) {
        script = c.script;
        at = 0;
        int32_t row = -1, column = -1;
        EXPECT_EQ(lwCursorPosition(&link, 10, &row, &column), c.answered) << c.script;
        if (c.answered) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
        }
    }
}

TEST_F(CReplies, NoReaderNoAnswer)
{
    // Without a reader both questions must return false and not call through the null pointer.
    link.read = nullptr;
    int32_t w = -1, h = -1;
    EXPECT_FALSE(lwQuerySize(&link, 10, &w, &h));
    EXPECT_FALSE(lwCursorPosition(&link, 10, &w, &h));
}

} // namespace
