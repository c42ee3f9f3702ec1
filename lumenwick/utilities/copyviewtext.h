#pragma once
#include <QString>

#include <cstdint>
#include <vector>

class History;
class Screen;
struct Cell;

// One line of the copy view: its text, and the wall-clock time in ms at which it was
// completed (0 while it is not: the screen's lines the cursor has not left yet).
struct CopyLine {
    QString text;
    int64_t completedAt = 0;
    bool operator==(const CopyLine&) const = default;
};

// The copy view's text: the characters the screen draws (box drawing as box drawing), the
// screen rows without trailing blanks, joined by line ends,
// no line end after the last.
QString copyViewText(const Screen& screen);

// The copy view's lines: the history, oldest first, then the screen's 24 rows; rows the
// autowrap continued joined into one line, and the marker lines where they stand.
std::vector<CopyLine> copyViewLines(const Screen& screen, const History& history);
