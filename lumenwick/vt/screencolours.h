#pragma once
#include "common/colour.h"

#include <array>

// How dim text and coloured backgrounds are drawn ("dimmable text" in the menu).
enum class DimMode { Enabled = 0, BrightText = 1, BrightTextAndBackground = 2 };

using Palette = std::array<Colour, 16>;
extern const Palette DefaultPalette;

// The screen's colours: the palette, the dimming, and the user's "font colour" choice:
// one of the colour entries 1..7 for text in the default colour, or 8, "swap B/W", for
// white text with black and white exchanged in the palette.
class ScreenColours {
public:
    const Palette& palette() const { return m_palette; }
    void setPalette(const Palette& palette) { m_palette = palette; }
    DimMode dimMode() const { return m_dimMode; }
    void setDimMode(DimMode mode) { m_dimMode = mode; }

    int defaultForeground() const { return m_defaultForeground; }
    int fontColour() const { return m_swapBlackWhite ? 8 : m_defaultForeground; }
    bool blackWhiteSwapped() const { return m_swapBlackWhite; }
    // The menu's choice; false, changing nothing, for an item outside 1..8.
    bool choose(int item);
    // The remembered choice at start-up, before the palette is set up: the swap is only
    // noted here and applied by setUp.
    void restore(int item);
    // The palette as start-up builds it: the given entries, then the black/white swap.
    void setUp(const Palette& entries);

private:
    void complementBlackWhite();

    Palette m_palette = DefaultPalette;
    DimMode m_dimMode = DimMode::Enabled;
    int m_defaultForeground = 7;
    bool m_swapBlackWhite = false;
};
