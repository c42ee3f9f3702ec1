#pragma once
#include <QImage>
#include <QRect>
#include <cstdint>

// The transparent layer over the text; black pixels let the text show through.
extern QImage GraphicsLayer;
extern bool GraphicsLayerVisible;
extern QRect GraphicsDirty; // layer pixels changed since the window last painted them

struct TPen {
    uint32_t Colour = 0x0000FF; // $00BBGGRR
    int32_t Width = 1;
    int32_t X = 0;
    int32_t Y = 0;
};
extern TPen Pen;
// Black except while FloodArea paints; ClearBlock and ScrollBlock fill with it.
extern uint32_t BrushColour;

void CreateGraphicsLayer(int width, int height);
int LayerWidth();
int LayerHeight();
void ClearBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void DrawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2);
void PlotPoint(int32_t x, int32_t y);
void SetInk(int32_t r, int32_t g, int32_t b, int32_t w);
void FloodArea(int32_t x, int32_t y);
void PenMoveTo(int32_t x, int32_t y);
void PenDrawTo(int32_t x, int32_t y);
void ScrollBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);
void ClearGraphicsLayer();
void PresentGraphicsLayer();
