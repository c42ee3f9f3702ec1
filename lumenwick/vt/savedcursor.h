#pragma once
#include "common/screengeometry.h"
#include "vt/screen.h"

// The cursor's place, the attributes and the character sets, saved together (DECSC, and
// the alternate screen's ESC[?1049h).
struct SavedCursor {
    bool saved = false;
    CellPosition cursor;
    TextAttributes attributes;
    CharacterSets charsets;

    void save(const Screen& screen) { *this = {true, screen.cursor(), screen.attributes(), screen.characterSets()}; }
    // Nothing when nothing was saved; a save restored `once` is gone afterwards.
    void restore(Screen& screen, bool once)
    {
        if (!saved)
            return;
        screen.cursorTo(cursor.column, cursor.row);
        screen.attributes() = attributes;
        screen.setCharacterSets(charsets);
        saved = !once;
    }
};
