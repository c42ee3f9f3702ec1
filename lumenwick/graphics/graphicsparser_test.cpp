// The graphics command interpreter: bytes in; layer, pen, replies and shown bytes out.
#include "graphics/graphicsparser.h"

#include "common/testevents.h"
#include "graphics/graphicslayer.h"

#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 800;
constexpr int H = 456;

// A layer with something on it to clear, scroll and fill, and a pen away from home.
const GraphicsLayer& prepared()
{
    static const GraphicsLayer layer = [] {
        GraphicsLayer l;
        l.create(W, H);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if ((x / 7 + y / 5) % 3 == 0) {
                    l.setInk(x & 0xFF, y & 0xFF, 99, 1);
                    l.plot(x, y);
                }
        l.setInk(0, 255, 0, 1);
        l.moveTo(33, 44);
        l.takeDirty();
        return l;
    }();
    return layer;
}

// A parser over a prepared layer, its events recorded.
struct Rig {
    GraphicsLayer layer = prepared();
    RecordedEvents events;
    GraphicsParser parser{layer, &events};

    // Feeds the bytes one at a time and returns everything handed on for display.
    std::string feed(const std::string& bytes)
    {
        std::string shown;
        for (char c : bytes) {
            ByteChunk out;
            out.size = 77; // whatever the caller's buffer held is replaced
            parser.feed(uint8_t(c), out);
            shown += out.str();
        }
        return shown;
    }
};

std::string command(const std::string& text) { return "\x10" + text + "\r"; }

bool samePen(const GraphicsLayer::Pen& a, const GraphicsLayer::Pen& b)
{
    return a.colour == b.colour && a.width == b.width && a.x == b.x && a.y == b.y;
}

// Each accepted command must leave the layer and the pen exactly as the drawing call
// it stands for does.
TEST(GraphicsParserTest, CommandsCallTheirDrawingOperation)
{
    using Op = std::function<void(GraphicsLayer&)>;
    const std::pair<std::string, Op> cases[] = {
        {"CLEAR 0 0 639 383", [](GraphicsLayer& l) { l.clearBlock(0, 0, 639, 383); }},
        {"C 10,10,5,5", [](GraphicsLayer& l) { l.clearBlock(10, 10, 5, 5); }},
        {"I 0,255,0,3", [](GraphicsLayer& l) { l.setInk(0, 255, 0, 3); }},
        {"ink 300 -5 128 2", [](GraphicsLayer& l) { l.setInk(300, -5, 128, 2); }},
        {"M-5,10", [](GraphicsLayer& l) { l.moveTo(-5, 10); }},
        {"MoveTo+5,-10", [](GraphicsLayer& l) { l.moveTo(5, -10); }},
        {"line 10;20;30;40", [](GraphicsLayer& l) { l.drawLine(10, 20, 30, 40); }},
        {"LINE ,;1 2;3,4;", [](GraphicsLayer& l) { l.drawLine(1, 2, 3, 4); }},
        {"\t ,LINE\t\t1,,2;;3  4 ;, ", [](GraphicsLayer& l) { l.drawLine(1, 2, 3, 4); }},
        {"LINE 1,2,3,4,5", [](GraphicsLayer& l) { l.drawLine(1, 2, 3, 4); }},
        {"l 1e1,2.9e0,-0.5,+7.", [](GraphicsLayer& l) { l.drawLine(10, 2, 0, 7); }},
        {"ARC 100,100,200,200,45.9,90", [](GraphicsLayer& l) { l.drawArc(100, 100, 200, 200, 45, 90); }},
        {"a 0 0 100 100 -90.99 1e2", [](GraphicsLayer& l) { l.drawArc(0, 0, 100, 100, -90, 100); }},
        {"PLOT 5,6", [](GraphicsLayer& l) { l.plot(5, 6); }},
        {"DRAWTO 100 -3", [](GraphicsLayer& l) { l.drawTo(100, -3); }},
        {"d .5 250", [](GraphicsLayer& l) { l.drawTo(0, 250); }},
        {"FILL 3,3", [](GraphicsLayer& l) { l.fill(3, 3); }},
        {"S 0 0 99 99 -3 0", [](GraphicsLayer& l) { l.scrollBlock(0, 0, 99, 99, -3, 0); }},
        {"scroll 0 0 99 99 5 7", [](GraphicsLayer& l) { l.scrollBlock(0, 0, 99, 99, 5, 7); }},
        {"?", [](GraphicsLayer&) {}},
        {"? 1 2 3", [](GraphicsLayer&) {}},
        // Numbers past 32 bits are held at the ends of the range.
        {"M 2147483648,-1e20", [](GraphicsLayer& l) { l.moveTo(INT_MAX, INT_MIN); }},
        {"M 99999999999999999999999,-2147483649", [](GraphicsLayer& l) { l.moveTo(INT_MAX, INT_MIN); }},
        {"M 2147483647.99 -2147483648.99", [](GraphicsLayer& l) { l.moveTo(INT_MAX, INT_MIN); }},
        {"I 1 2 3 1e999999999999", [](GraphicsLayer& l) { l.setInk(1, 2, 3, INT_MAX); }},
        {"LINE -2147483648,5,1e10,5", [](GraphicsLayer& l) { l.drawLine(INT_MIN, 5, INT_MAX, 5); }},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        GraphicsLayer want = prepared();
        expected(want);

        Rig rig;
        EXPECT_EQ(rig.feed(command(text)), "");
        EXPECT_TRUE(rig.layer.isVisible());
        EXPECT_TRUE(rig.layer.image() == want.image());
        EXPECT_TRUE(samePen(rig.layer.pen(), want.pen()))
            << rig.layer.pen().x << "," << rig.layer.pen().y << " width " << rig.layer.pen().width;
        EXPECT_EQ(rig.events.accepted, std::vector<std::string>{"<DLE>" + text});
        EXPECT_TRUE(rig.events.rejected.empty());
        // Not collecting any more, but line feeds still belong to the command until
        // another byte comes.
        EXPECT_FALSE(rig.parser.idle());
        EXPECT_EQ(rig.feed("\n\n"), "");
        EXPECT_FALSE(rig.parser.idle());
        EXPECT_EQ(rig.feed("x\n"), "x\n");
        EXPECT_TRUE(rig.parser.idle());
    }
}

TEST(GraphicsParserTest, RejectedCommandsAreShownWholeAndDrawNothing)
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
        Rig rig;
        EXPECT_EQ(rig.feed(command(text) + "\n"), command(text) + "\n");
        EXPECT_TRUE(rig.layer.image() == prepared().image());
        EXPECT_TRUE(samePen(rig.layer.pen(), prepared().pen()));
        EXPECT_FALSE(rig.layer.isVisible());
        EXPECT_TRUE(rig.parser.idle());
        EXPECT_EQ(rig.events.rejected, std::vector<std::string>{"<DLE>" + text});
        EXPECT_TRUE(rig.events.accepted.empty());
        EXPECT_EQ(rig.events.replies, "");
    }
}

TEST(GraphicsParserTest, ParametersConvertAsDecimalNumbers)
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
        EXPECT_TRUE(parseGraphicsNumber(text, value)) << text;
        EXPECT_EQ(value, want) << text;
    }
    const char* bad[] = {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "1.2.3", "0x10", "$10", "inf",
                         "nan", "1 ", " 1", "1,5", "++1", "1e5.0", "1f", "\xb5"};
    for (const char* text : bad) {
        int32_t value;
        EXPECT_FALSE(parseGraphicsNumber(text, value)) << text;
    }
}

TEST(GraphicsParserTest, LineFeedsAfterACommand)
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
        Rig rig;
        EXPECT_EQ(rig.feed(c.in), c.shown);
    }
}

TEST(GraphicsParserTest, CommandsAreAtMost250Bytes)
{
    Rig rig;
    // DLE and 249 more bytes wait; the 250th byte after the DLE gives up.
    const std::string open = "\x10" + std::string(249, 'A');
    EXPECT_EQ(rig.feed(open), "");
    EXPECT_FALSE(rig.parser.idle());
    EXPECT_EQ(rig.feed("B"), open + "B");
    EXPECT_TRUE(rig.parser.idle());
    EXPECT_EQ(rig.feed("xy"), "xy");

    // Exactly 250 bytes, DLE and CR included, is carried out.
    const std::string full = "\x10PLOT 1,1" + std::string(250 - 10, ' ') + "\r";
    ASSERT_EQ(full.size(), 250u);
    EXPECT_EQ(rig.feed(full), "");
    EXPECT_EQ(rig.layer.image().pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_FALSE(rig.parser.idle()) << "the line feed after it is still awaited";

    // 251 bytes with the CR last: the 251st byte is the CR, and the lot is shown.
    const std::string over = "\x10PLOT 1,1" + std::string(250 - 9, ' ') + "\r";
    EXPECT_EQ(rig.feed(over), over);
}

TEST(GraphicsParserTest, EventsReportEachCommand)
{
    Rig rig;
    rig.feed("\x10L 1,2,3,4\r\x10XYZ 1\r\x10\r");
    EXPECT_EQ(rig.events.accepted, std::vector<std::string>{"<DLE>L 1,2,3,4"});
    EXPECT_EQ(rig.events.rejected, (std::vector<std::string>{"<DLE>XYZ 1", "<DLE>"}));
    // A command given up for its length is reported without its last byte, as if that
    // were the CR.
    rig.events = RecordedEvents();
    rig.feed("\x10" + std::string(249, 'A') + "B");
    EXPECT_EQ(rig.events.rejected, std::vector<std::string>{"<DLE>" + std::string(249, 'A')});
}

TEST(GraphicsParserTest, FirstCommandAfterAClearShowsTheLayer)
{
    Rig rig;
    rig.layer.present();
    rig.layer.clear();
    ASSERT_FALSE(rig.layer.isVisible());
    rig.layer.takeDirty();
    rig.feed(command("MOVETO 1 2"));
    EXPECT_TRUE(rig.layer.isVisible());
    EXPECT_EQ(rig.layer.takeDirty(), QRect(0, 0, W, H)) << "the whole layer is shown anew";
}

// The size query: the answer goes to the events, whoever listens; the window sends it on
// the line only while connected and not pasting.
TEST(GraphicsParserTest, SizeQueryAnswersWithTheLayerSize)
{
    Rig rig;
    EXPECT_EQ(rig.feed(command("?") + "\n"), "");
    EXPECT_EQ(rig.events.replies, "800, 456\r");
    EXPECT_TRUE(rig.layer.isVisible());

    rig.layer.create(640, 384);
    rig.events = RecordedEvents();
    rig.feed(command("? extra"));
    EXPECT_EQ(rig.events.replies, "640, 384\r");

    // No listener: the command is still carried out.
    GraphicsLayer layer = prepared();
    GraphicsParser parser(layer);
    ByteChunk out;
    for (char c : command("?"))
        parser.feed(uint8_t(c), out);
    EXPECT_TRUE(layer.isVisible());
}

// Through the whole emulation, the size is that of the layer the cell size gives.

} // namespace
