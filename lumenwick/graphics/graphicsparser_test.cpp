// The graphics command interpreter: bytes in, layer, pen, wire and shown bytes out.
#include "graphics/gfxinterp.h"

#include "graphics/drawing.h"
#include "serial/serial.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr int W = 800;
constexpr int H = 456;

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxState();
        CreateGraphicsLayer(W, H);
        Prepare();
        DiagnosticsMode = 0;
        PastePos = 0;
    }
    void TearDown() override
    {
        DiagnosticsMode = 0;
        DiagnosticsOut = stdout;
        PastePos = 0;
        ResetGfxState();
    }
    // A layer with something on it to clear, scroll and fill, and a pen away from home.
    static void Prepare()
    {
        GraphicsLayer.fill(0xFF000000u);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if ((x / 7 + y / 5) % 3 == 0)
                    GraphicsLayer.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 99));
        Pen = TPen{0x00FF00, 1, 33, 44};
        GraphicsLayerVisible = false;
    }
    // Feeds the bytes one at a time and returns everything handed on for display.
    static std::string Feed(const std::string& bytes)
    {
        std::string shown;
        for (char c : bytes) {
            TByteStr out;
            out.len = 77; // whatever the caller's buffer held is replaced
            GfxInterpret(uint8_t(c), out);
            shown += out.str();
        }
        return shown;
    }
    static std::string Command(const std::string& text) { return "\x10" + text + "\r"; }
};

bool SamePen(const TPen& a, const TPen& b)
{
    return a.Colour == b.Colour && a.Width == b.Width && a.X == b.X && a.Y == b.Y;
}

// Each accepted command must leave the layer and the pen exactly as the drawing call
// it stands for does.
TEST_F(GfxTest, CommandsCallTheirDrawingOperation)
{
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"CLEAR 0 0 639 383", [] { ClearBlock(0, 0, 639, 383); }},
        {"C 10,10,5,5", [] { ClearBlock(10, 10, 5, 5); }},
        {"I 0,255,0,3", [] { SetInk(0, 255, 0, 3); }},
        {"ink 300 -5 128 2", [] { SetInk(300, -5, 128, 2); }},
        {"M-5,10", [] { PenMoveTo(-5, 10); }},
        {"MoveTo+5,-10", [] { PenMoveTo(5, -10); }},
        {"line 10;20;30;40", [] { DrawLine(10, 20, 30, 40); }},
        {"LINE ,;1 2;3,4;", [] { DrawLine(1, 2, 3, 4); }},
        {"\t ,LINE\t\t1,,2;;3  4 ;, ", [] { DrawLine(1, 2, 3, 4); }},
        {"LINE 1,2,3,4,5", [] { DrawLine(1, 2, 3, 4); }},
        {"l 1e1,2.9e0,-0.5,+7.", [] { DrawLine(10, 2, 0, 7); }},
        {"ARC 100,100,200,200,45.9,90", [] { DrawArc(100, 100, 200, 200, 45, 90); }},
        {"a 0 0 100 100 -90.99 1e2", [] { DrawArc(0, 0, 100, 100, -90, 100); }},
        {"PLOT 5,6", [] { PlotPoint(5, 6); }},
        {"DRAWTO 100 -3", [] { PenDrawTo(100, -3); }},
        {"d .5 250", [] { PenDrawTo(0, 250); }},
        {"FILL 3,3", [] { FloodArea(3, 3); }},
        {"S 0 0 99 99 -3 0", [] { ScrollBlock(0, 0, 99, 99, -3, 0); }},
        {"scroll 0 0 99 99 5 7", [] { ScrollBlock(0, 0, 99, 99, 5, 7); }},
        {"?", [] {}},
        {"? 1 2 3", [] {}},
        // Numbers past 32 bits are held at the ends of the range.
        {"M 2147483648,-1e20", [] { PenMoveTo(INT_MAX, INT_MIN); }},
        {"M 99999999999999999999999,-2147483649", [] { PenMoveTo(INT_MAX, INT_MIN); }},
        {"M 2147483647.99 -2147483648.99", [] { PenMoveTo(INT_MAX, INT_MIN); }},
        {"I 1 2 3 1e999999999999", [] { SetInk(1, 2, 3, INT_MAX); }},
        {"LINE -2147483648,5,1e10,5", [] { DrawLine(INT_MIN, 5, INT_MAX, 5); }},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Prepare();
        expected();
        const QImage wantLayer = GraphicsLayer.copy();
        const TPen wantPen = Pen;

        Prepare();
        EXPECT_EQ(Feed(Command(text)), "");
        EXPECT_TRUE(GraphicsLayerVisible);
        EXPECT_TRUE(GraphicsLayer == wantLayer);
        EXPECT_TRUE(SamePen(Pen, wantPen)) << Pen.X << "," << Pen.Y << " width " << Pen.Width;
        EXPECT_FALSE(GfxActive);
        EXPECT_EQ(GfxCommand.len, 0);
        EXPECT_TRUE(GfxSkipLineFeed);
    }
}

TEST_F(GfxTest, RejectedCommandsAreShownWholeAndDrawNothing)
{
    const std::string cases[] = {
        "L10,20,30,40",  // no command name
        "PLOT 5",        // second parameter missing
        "PLOT 5,x",      // x does not convert
        "",              // nothing but separators
        " ,; \t",
        "XYZ 1",
        "LI 1 2 3 4",
        "L-5",           // without a separator the sign stays in the word
        "-5 1",          // empty word
        "Q 1 2",
        "S 0 0 99 99",   // dx and dy missing
        "ARC 1 2 3 4 5",
        "P 1,2e",
        "P 1,.",
        "P 1,0x10",
        "P 1,inf",
        "P 1,nan",
        "P 1,1.5.5",
        "P 1,\xb5",
        "\xc9 1 1",
        "PL\x10OT 1,1", // a second DLE is just part of the text
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Prepare();
        const QImage before = GraphicsLayer.copy();
        const TPen pen = Pen;
        EXPECT_EQ(Feed(Command(text) + "\n"), Command(text) + "\n");
        EXPECT_TRUE(GraphicsLayer == before);
        EXPECT_TRUE(SamePen(Pen, pen));
        EXPECT_FALSE(GraphicsLayerVisible);
        EXPECT_FALSE(GfxActive);
        EXPECT_FALSE(GfxSkipLineFeed);
    }
}

TEST_F(GfxTest, ParametersConvertAsDecimalNumbers)
{
    const std::pair<const char*, int32_t> good[] = {
        {"0", 0}, {"5", 5}, {"-5", -5}, {"+5", 5}, {"007", 7}, {"45.9", 45}, {"-45.9", -45},
        {"5.", 5}, {".5", 0}, {"-.9", 0}, {"-0", 0}, {"1e3", 1000}, {"1E+3", 1000}, {"2.5e1", 25},
        {"1e-1", 0}, {"123456789e-3", 123456}, {"0.000000000000000000001e25", 10000},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN}, {"1e400", INT_MAX}, {"-1e99999999999999999999", INT_MIN},
        {"0e99999999999", 0}, {"0000000000000000000000000000001", 1}, {"9999999999", INT_MAX},
        {"1e-99999999999999999999", 0},
    };
    for (auto [text, want] : good) {
        int32_t value = 12345;
        EXPECT_TRUE(ParseGfxNumber(text, value)) << text;
        EXPECT_EQ(value, want) << text;
    }
    const char* bad[] = {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "1.2.3", "0x10", "$10", "inf",
                         "nan", "1 ", " 1", "1,5", "++1", "1e5.0", "1f", "\xb5"};
    for (const char* text : bad) {
        int32_t value;
        EXPECT_FALSE(ParseGfxNumber(text, value)) << text;
    }
}

TEST_F(GfxTest, LineFeedsAfterACommand)
{
    struct Case {
        std::string in, shown;
    } cases[] = {
        {"plain text\r\n\x01\xff", "plain text\r\n\x01\xff"},
        {"\x10PLOT 1,1\r\n\nA", "A"},
        {"\x10PLOT 1,1\rA\n", "A\n"},
        {"\x10PLOT 1,1\r\n\x10PLOT 2,2\r\n\nB\n", "B\n"},
        {"\x10XYZ 1\r\n", "\x10XYZ 1\r\n"},
        {"\x10\r\nA", "\x10\r\nA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ResetGfxState();
        EXPECT_EQ(Feed(c.in), c.shown);
    }
}

TEST_F(GfxTest, CommandsAreAtMost250Bytes)
{
    // DLE and 249 more bytes wait; the 250th byte after the DLE gives up.
    const std::string open = "\x10" + std::string(249, 'A');
    EXPECT_EQ(Feed(open), "");
    EXPECT_TRUE(GfxActive);
    EXPECT_EQ(Feed("B"), open + "B");
    EXPECT_FALSE(GfxActive);
    EXPECT_EQ(Feed("xy"), "xy");

    // Exactly 250 bytes, DLE and CR included, is carried out.
    const std::string full = "\x10PLOT 1,1" + std::string(250 - 10, ' ') + "\r";
    ASSERT_EQ(full.size(), 250u);
    EXPECT_EQ(Feed(full), "");
    EXPECT_EQ(GraphicsLayer.pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_TRUE(GfxSkipLineFeed);

    // 251 bytes with the CR last: the 251st byte is the CR, and the lot is shown.
    const std::string over = "\x10PLOT 1,1" + std::string(250 - 9, ' ') + "\r";
    EXPECT_EQ(Feed(over), over);
}

TEST_F(GfxTest, DiagnosticsReportEachCommand)
{
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    DiagnosticsOut = out;
    DiagnosticsMode = 2;
    Feed("\x10L 1,2,3,4\r\x10XYZ 1\r\x10\r");
    DiagnosticsMode = 1;
    Feed("\x10L 1,2,3,4\r");
    DiagnosticsOut = stdout;
    rewind(out);
    char buf[512] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, out);
    fclose(out);
    EXPECT_EQ(std::string(buf, n), "PASS: <DLE>L 1,2,3,4\nFAIL: <DLE>XYZ 1\nFAIL: <DLE>\n");
}

TEST_F(GfxTest, FirstCommandAfterAClearShowsTheLayer)
{
    GraphicsLayerVisible = true;
    ClearGraphicsLayer();
    ASSERT_FALSE(GraphicsLayerVisible);
    Feed(Command("MOVETO 1 2"));
    EXPECT_TRUE(GraphicsLayerVisible);
    EXPECT_EQ(GraphicsDirty, QRect(0, 0, W, H));
}

// The size query on a real pseudo-terminal.
TEST_F(GfxTest, SizeQueryAnswersOnTheLineUnlessAPasteRuns)
{
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    auto wire = [&](int waitMs) {
        std::string got;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            if (!got.empty() && got.back() == '\r')
                waitMs = 50;
        }
        return got;
    };

    Feed(Command("?"));
    EXPECT_TRUE(GraphicsLayerVisible) << "offline: nothing is sent, the layer is shown";

    SerialOpen(name, 115200, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    EXPECT_EQ(Feed(Command("?") + "\n"), "");
    EXPECT_EQ(wire(2000), "800, 456\r");

    CreateGraphicsLayer(640, 384);
    Feed(Command("? extra"));
    EXPECT_EQ(wire(2000), "640, 384\r");

    PastePos = 1;
    ClearGraphicsLayer();
    Feed(Command("?"));
    EXPECT_TRUE(GraphicsLayerVisible);
    EXPECT_EQ(wire(200), "");
    PastePos = 0;

    SerialClose();
    close(master);
    close(slave);
}

} // namespace
