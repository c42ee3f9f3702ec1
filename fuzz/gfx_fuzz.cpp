// Device bytes through the graphics interpreter onto a real layer of the default size.
#include "graphics/drawing.h"
#include "graphics/gfxinterp.h"
#include "utilities/diagnostics.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    CreateGraphicsLayer(800, 456);
    // The verdict lines are written too, so that their path is exercised.
    DiagnosticsOut = fopen("/dev/null", "w");
    DiagnosticsMode = 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetGfxState();
    Pen = TPen();
    ClearGraphicsLayer();
    GraphicsDirty = QRect();
    const QRect layer(0, 0, 800, 456);
    for (size_t i = 0; i < size; ++i) {
        TByteStr out;
        GfxInterpret(data[i], out);
        if (out.len > 251 || GfxCommand.len > 250 || GfxActive != (GfxCommand.len > 0))
            abort();
        // Only a rejected command is shown as more than one byte, and it begins with DLE.
        if (out.len > 1 && out.data[0] != 0x10)
            abort();
        if (out.len == 1 && out.data[0] != data[i] && out.data[0] != 0x10)
            abort();
    }
    if (GraphicsLayer.size() != layer.size() || GraphicsLayer.format() != QImage::Format_RGB32)
        abort();
    if (!GraphicsDirty.isEmpty() && !layer.contains(GraphicsDirty))
        abort();
    return 0;
}
