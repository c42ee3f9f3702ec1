// The renderer draws only what changed, once a frame: whatever happened between two frames
// (text, scrolls of any region, erases, shifts, many of them), its picture must be the one
// a fresh renderer draws from the same cells.
#include "vt/glyphs.h"
#include "render/testpicture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

QImage freshPicture(Screen& screen)
{
    // A copy of the model with nothing taken yet: the fresh renderer draws every cell.
    TextRenderer renderer;
    renderer.setFont(defaultScreenFont(), QSize(TestTerminal::CellWidth, TestTerminal::CellHeight));
    renderer.render(screen);
    return renderer.image();
}

TEST(TextRenderer, FramesOfAnyChangesGiveTheFreshPicture)
{
    std::mt19937 random(2026);
    PictureTerminal t;
    TestTerminal twin; // the same bytes; its screen is only ever drawn fresh
    auto both = [&](const std::string& bytes) {
        t.feed(bytes);
        twin.feed(bytes);
    };
    const std::string pieces[] = {
        "plain text ", "\r\n", "\n", "\x1b[31mred\x1b[0m", "\x1b[7mreverse\x1b[m", "\x1b[5;12r", "\x1b[r",
        "\x1b[3L", "\x1b[2M", "\x1b[4@", "\x1b[3P", "\x1b[2K", "\x1b[J", "\x1bM", "\x1b" "D", "\x1b[10;40H",
        "\x1b[24;1H", "\x1b[12;1H", "\t", "\x1b[4h", "\x1b[4l", std::string(100, 'x'), "\x1b[1;44m",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b(0lqqk`a~\x1b(B", "\x1b[2S", "\x1b[3T",
        "\x1b[?7l", "\x1b[?7h", "q\x1b[20b",
    };
    for (int frame = 0; frame < 300; ++frame) {
        const int steps = int(random() % 40);
        for (int i = 0; i < steps; ++i)
            both(pieces[random() % std::size(pieces)]);
        const QImage drawn = t.picture();
        if (frame % 10 == 0 || frame > 290) {
            ASSERT_EQ(drawn, freshPicture(twin.screen())) << "frame " << frame;
        }
    }
}

// What one render() reports: the rows it moved and the pixels it drew, so that a display
// can move its own pixels and paint only the rest.
TEST(TextRenderer, TheUpdateNamesTheMoveAndTheDrawnCells)
{
    PictureTerminal t;
    t.picture(); // the first picture is drawn whole
    t.feed("\x1b[24;1Habc\r\n");
    const TextRenderer::Update update = t.renderer.render(t.screen());
    ASSERT_TRUE(update.scroll.has_value());
    EXPECT_EQ(update.scroll->top, 1);
    EXPECT_EQ(update.scroll->bottom, 24);
    EXPECT_EQ(update.scroll->rows, 1);
    const int W = TestTerminal::CellWidth, H = TestTerminal::CellHeight;
    // The text moved up to row 23, and row 24 came in blank.
    EXPECT_EQ(update.changed, QRegion(0, 22 * H, 3 * W, H) + QRegion(0, 23 * H, 80 * W, H));
    const TextRenderer::Update quiet = t.renderer.render(t.screen());
    EXPECT_FALSE(quiet.scroll.has_value());
    EXPECT_TRUE(quiet.changed.isEmpty()) << "nothing changed, nothing drawn";
}

// Cells are drawn from a cache of coloured glyphs, or past its budget from a glyph's
// coverage mask: every byte that shows a glyph, in every style and in colours far apart,
// must come out exactly as the text call draws it. One renderer meets all the renditions,
// so the later ones are drawn past the cache's budget.
TEST(TextRenderer, EveryGlyphInEveryStyleAndColourIsTheTextCallsPicture)
{
    const int W = TestTerminal::CellWidth, H = TestTerminal::CellHeight;
    const char* renditions[] = {
        "\x1b[0m",         "\x1b[0;1;31;44m", "\x1b[0;4;92;45m", "\x1b[0;1;4;30;47m", "\x1b[0;7;33m",
        "\x1b[0;32;41m",   "\x1b[0;1;36;40m", "\x1b[0;4;35;43m", "\x1b[0;97;104m",    "\x1b[0;1;4;91;100m",
        "\x1b[0;7;1;34m",  "\x1b[0;90;47m",   "\x1b[0;4;93;42m", "\x1b[0;1;37;41m",
    };
    PictureTerminal t;
    for (const char* rendition : renditions) {
        std::string text = std::string("\x1b[0m\x1b[2J\x1b[H") + rendition;
        for (int b = 0x20; b <= 0xFF; ++b)
            if (b != 0x7F)
                text += char(b);
        t.feed(text);
        const QImage picture = t.picture();
        const Screen& screen = t.screen();
        for (int i = 0; i < 0xFF - 0x20; ++i) {
            const int column = i % ScreenColumns + 1, row = i / ScreenColumns + 1;
            const Cell& cell = screen.cell(column, row);
            const uint8_t byte = uint8_t(codePage437Byte(cell.ch));
            SCOPED_TRACE(testing::Message() << rendition + 2 << " byte 0x" << std::hex << int(byte));
            const QImage expected = t.renderer.renderCell(byte, screen.palette()[cell.foreground & 15],
                                                          screen.palette()[cell.background & 15], cell.style);
            ASSERT_EQ(picture.copy((column - 1) * W, (row - 1) * H, W, H), expected);
        }
    }
}

// Characters past code page 437 (wide ones, marks joined to letters, glyphs the screen
// font lacks) come from the cache and, past its budget, from coverage masks too: each cell
// must be the text call's picture of its character or of its half of a wide one.
TEST(TextRenderer, Utf8CharactersAndBothHalvesOfWideOnesAreTheTextCallsPicture)
{
    const int W = TestTerminal::CellWidth, H = TestTerminal::CellHeight;
    const char* renditions[] = {
        "\x1b[0m", "\x1b[0;1;31;44m", "\x1b[0;4;92;45m", "\x1b[0;7;33m", "\x1b[0;97;104m", "\x1b[0;1;4;91;100m",
    };
    const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80 \xe2\x97\x8f e\xcc\x81 \xce\xa9 "
                             "\xe2\x86\x92 \xef\xbf\xbd \xea\xb0\x80";
    PictureTerminal t;
    t.emulation.setUtf8(true);
    for (int round = 0; round < 3; ++round)
        for (const char* rendition : renditions) {
            t.feed(std::string("\x1b[0m\x1b[2J\x1b[H") + rendition);
            // Enough sets of colours to pass the cache's budget in the later rounds.
            for (int row = 1; row <= ScreenRows; ++row)
                t.feed("\x1b[" + std::to_string(row) + ";1H\x1b[" + std::to_string(30 + row % 8) + ";" +
                       std::to_string(40 + (row + round) % 8) + "m" + text);
            const QImage picture = t.picture();
            const Screen& screen = t.screen();
            for (int row = 1; row <= ScreenRows; ++row)
                for (int column = 1; column <= 30; ++column) {
                    const Cell& cell = screen.cell(column, row);
                    using Part = TextRenderer::Part;
                    const Cell& shown = cell.isWideTail() ? screen.cell(column - 1, row) : cell;
                    const Part part = cell.wide ? Part::LeftHalf : cell.isWideTail() ? Part::RightHalf : Part::Whole;
                    SCOPED_TRACE(testing::Message() << rendition + 2 << " round " << round << " at " << column << ","
                                                    << row);
                    const QImage expected =
                        t.renderer.renderCell(screen.clusters().text(shown.ch), part, screen.palette()[cell.foreground & 15],
                                              screen.palette()[cell.background & 15], uint8_t(cell.style));
                    ASSERT_EQ(picture.copy((column - 1) * W, (row - 1) * H, W, H), expected);
                }
        }
}

// A character the screen font lacks is drawn from another installed font, never as the
// box of a missing glyph; a wide one spreads over both its cells.
TEST(TextRenderer, GlyphsTheScreenFontLacksComeFromOtherFonts)
{
    PictureTerminal t;
    const auto ink = [](const QImage& cell) {
        int n = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                n += (cell.pixel(x, y) & 0xFFFFFF) != 0;
        return n;
    };
    using Part = TextRenderer::Part;
    const QImage missing = t.renderer.renderCell(U"\U0010FFFD", Part::Whole, 0xFFFFFF, 0, 0);
    for (const char32_t* wide : {U"\u65e5", U"\u672c", U"\uac00"}) {
        const QImage left = t.renderer.renderCell(wide, Part::LeftHalf, 0xFFFFFF, 0, 0);
        const QImage right = t.renderer.renderCell(wide, Part::RightHalf, 0xFFFFFF, 0, 0);
        EXPECT_GT(ink(left), 10) << std::hex << uint32_t(wide[0]);
        EXPECT_GT(ink(right), 10) << std::hex << uint32_t(wide[0]);
        EXPECT_NE(left, right);
    }
    // The font's missing-glyph box is not what a known character looks like.
    const QImage circle = t.renderer.renderCell(U"\u25cf", Part::Whole, 0xFFFFFF, 0, 0);
    EXPECT_GT(ink(circle), 10);
    EXPECT_NE(circle, missing);
}

} // namespace
