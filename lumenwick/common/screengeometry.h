#pragma once

// The character screen is fixed: every terminal of the family this one follows has it,
// and the programs on the board are written for it.
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 24;

// A cell of the screen, 1-based.
struct CellPosition {
    int column = 1;
    int row = 1;
    bool operator==(const CellPosition&) const = default;
};
