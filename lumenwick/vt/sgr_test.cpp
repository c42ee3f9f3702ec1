// Which of the sixteen palette entries a colour of the 256 or a direct colour becomes.
#include "vt/sgr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each entry makes a round trip: its own colour must come back as the nearest entry, which fails
// if two of the sixteen share a value. The parameter text mixes the semicolon and colon forms, so
// one call covers both.
TEST(ExtendedColours, TheSixteenAreThemselves)
{
    for (int entry = 0; entry < 16; ++entry) {
        SCOPED_TRACE(entry);
        int r, g, b;
        colour256(entry, r, g, b);
        EXPECT_EQ(nearestPaletteEntry(r, g, b), entry);
        TextAttributes a;
        ASSERT_TRUE(selectGraphicRendition(a, "38;5;" + std::to_string(entry) + ";48:5:" + std::to_string(entry), 7));
        // A foreground keeps the low three bits while a background keeps all four: entry 12 gives
        // foreground 4 and background 12.
        EXPECT_EQ(a.foreground, entry & 7) << "as SGR 30-37 and 90-97";
        EXPECT_EQ(a.background, entry) << "as SGR 40-47 and 100-107";
    }
}

// In every row the expected foreground is the background with bit 3 dropped, so grey 244 is
// background 8 and foreground 0. Cube entries are 16 + 36r + 6g + b: 208 has steps 5, 2, 0, which
// are 255, 135, 0.
TEST(ExtendedColours, CubeAndGreysToTheNearestEntry)
{
    const struct {
        int n;
        int r, g, b;    // the colour of the 256
        int background; // the nearest of all sixteen
        int foreground; // the nearest of SGR 30-37
    } cases[] = {
        {16, 0, 0, 0, 0, 0},         {196, 255, 0, 0, 9, 1},      {46, 0, 255, 0, 10, 2},
        {21, 0, 0, 255, 12, 4},      {226, 255, 255, 0, 11, 3},   {201, 255, 0, 255, 13, 5},
        {51, 0, 255, 255, 14, 6},    {231, 255, 255, 255, 15, 7}, {17, 0, 0, 95, 4, 4},
        {88, 135, 0, 0, 1, 1},       {28, 0, 135, 0, 2, 2},       {244, 128, 128, 128, 8, 0},
        {250, 188, 188, 188, 7, 7},  {232, 8, 8, 8, 0, 0},        {255, 238, 238, 238, 15, 7},
        {208, 255, 135, 0, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        int r, g, b;
        colour256(c.n, r, g, b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        TextAttributes a;
        ASSERT_TRUE(selectGraphicRendition(a, "38;5;" + std::to_string(c.n) + ";48;5;" + std::to_string(c.n), 7));
        EXPECT_EQ(a.background, c.background);
        EXPECT_EQ(a.foreground, c.foreground);
        // The same colour given directly.
        TextAttributes direct;
        // Built from what colour256 returned, and applied to fresh attributes so that nothing left
        // by the indexed form can satisfy the checks.
        const std::string rgb = std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
        ASSERT_TRUE(selectGraphicRendition(direct, "38;2;" + rgb + ";48;2;" + rgb, 7));
        EXPECT_EQ(direct.background, c.background);
        EXPECT_EQ(direct.foreground, c.foreground);
    }
}

} // namespace
