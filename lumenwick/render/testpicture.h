#pragma once
// Test helper: a whole emulation and the renderer that draws its screen, in the default
// font at the 10 x 19 pixel cell the tests draw their expectations for.
#include "emulation/testterminal.h"
#include "render/screenfont.h"
#include "render/textrenderer.h"

struct PictureTerminal : TestTerminal {
    TextRenderer renderer;

    PictureTerminal() { renderer.setFont(defaultScreenFont(), QSize(CellWidth, CellHeight)); }

    // The text picture as a display shows it now: what changed since the last look drawn.
    QImage picture()
    {
        renderer.render(emulation.screen());
        return renderer.image();
    }
};
