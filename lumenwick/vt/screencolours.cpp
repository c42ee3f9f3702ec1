/*
 * Holds the black/white swap both as a flag and as altered palette entries; restore sets only the
 * flag, so setUp must follow it.
 */
#include "vt/screencolours.h"

const Palette DefaultPalette = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

void ScreenColours::complementBlackWhite()
{
    // Its own inverse: 0x000000 becomes 0xFFFFFF, and a second call brings 0x000000 back.
    m_palette[0] = 0xFFFFFF - m_palette[0];
    m_palette[15] = 0xFFFFFF - m_palette[15];
}

bool ScreenColours::choose(int item)
{
    if (item < 1 || item > 8)
        return false;
    // Undone first, so choosing 8 twice keeps the swap.
    if (m_swapBlackWhite) {
        complementBlackWhite();
        m_swapBlackWhite = false;
    }
    m_defaultForeground = item <= 6 ? item : 7;
    if (item == 8) {
        complementBlackWhite();
        m_swapBlackWhite = true;
    }
    return true;
}

void ScreenColours::restore(int item)
{
    m_defaultForeground = item >= 1 && item <= 7 ? item : 7;
    if (item == 8)
        m_swapBlackWhite = true;
}

void ScreenColours::setUp(const Palette& entries)
{
    // Replaces any swapped entries, so the swap is applied afresh.
    m_palette = entries;
    if (m_swapBlackWhite)
        complementBlackWhite();
}
