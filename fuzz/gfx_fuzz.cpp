// Device bytes through the graphics interpreter onto a real layer of the default size.
#include "graphics/graphicslayer.h"
#include "graphics/graphicsparser.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int Width = 800, Height = 456;

// The only reply is the layer size; a command reported is DLE and at most 249 bytes
// after it, the last one (the CR) left out.
struct CheckedEvents : TerminalEvents {
    void reply(std::string_view bytes) override
    {
        if (bytes != "800, 456\r")
            abort();
    }
    void sequenceAccepted(Introducer introducer, std::string_view bytes) override { check(introducer, bytes); }
    void sequenceRejected(Introducer introducer, std::string_view bytes) override { check(introducer, bytes); }
    static void check(Introducer introducer, std::string_view bytes)
    {
        if (introducer != Introducer::GraphicsCommand || bytes.size() > 249)
            abort();
    }
};

// One layer for the whole run: a new one per input would map a fresh bitmap each time,
// and the page faults alone cost more than the work of a small input.
CheckedEvents* events = nullptr;
GraphicsLayer* layer = nullptr;
GraphicsParser* parser = nullptr;

// Back to a new layer's state before each input, so that an input that fails fails on its
// own: a CR ends any command being collected, a NUL any line feed still awaited after one;
// then the power-on pen and a black, hidden layer.
void startAfresh()
{
    ByteChunk out;
    parser->feed('\r', out);
    parser->feed('\0', out);
    layer->setInk(255, 0, 0, 1);
    layer->moveTo(0, 0);
    layer->clear();
    layer->takeDirty();
    if (!parser->idle() || layer->isVisible())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    events = new CheckedEvents;
    layer = new GraphicsLayer;
    layer->create(Width, Height);
    parser = new GraphicsParser(*layer, events);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startAfresh();
    const QRect bounds(0, 0, Width, Height);
    for (size_t i = 0; i < size; ++i) {
        ByteChunk out;
        parser->feed(data[i], out);
        if (out.size > 251)
            abort();
        // Only a rejected command is shown as more than one byte, and it begins with DLE.
        if (out.size > 1 && out.data[0] != 0x10)
            abort();
        if (out.size == 1 && out.data[0] != data[i] && out.data[0] != 0x10)
            abort();
        // Whatever is handed on leaves nothing collected and no line feed to swallow.
        if (out.size > 0 && !parser->idle())
            abort();
    }
    if (layer->image().size() != bounds.size() || layer->image().format() != QImage::Format_RGB32)
        abort();
    if (!layer->dirty().isEmpty() && !bounds.contains(layer->dirty()))
        abort();
    return 0;
}
