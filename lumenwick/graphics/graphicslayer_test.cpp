// Drawing on a real layer, checked pixel by pixel.
#include "graphics/drawing.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>
#include <array>

namespace {

constexpr QRgb Black = 0xFF000000u;
constexpr QRgb Red = 0xFFFF0000u;

// The layer size of the default 10 x 19 cell.
constexpr int W = 800;
constexpr int H = 456;

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateGraphicsLayer(W, H);
        Pen = TPen();
        BrushColour = 0;
        GraphicsLayerVisible = false;
        GraphicsDirty = QRect();
    }

    static QRgb At(int x, int y) { return GraphicsLayer.pixel(x, y); }
    static bool Lit(int x, int y) { return At(x, y) != Black; }
    static int LitIn(const QRect& r)
    {
        int n = 0;
        for (int y = std::max(0, r.top()); y <= std::min(H - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(W - 1, r.right()); ++x)
                n += Lit(x, y);
        return n;
    }
    static int LitCount() { return LitIn(QRect(0, 0, W, H)); }
    // A different colour in every pixel, so that moved content can be traced.
    static QRgb Pattern(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, 0x40 | (x >> 8) | (y >> 8) << 2); }
    static void FillPattern()
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                GraphicsLayer.setPixel(x, y, Pattern(x, y));
    }
};

TEST_F(DrawingTest, ClearBlockTakesCornersInEitherOrderBothIncluded)
{
    struct Case {
        int x1, y1, x2, y2;
        QRect cleared;
    } cases[] = {
        {10, 10, 20, 20, QRect(QPoint(10, 10), QPoint(20, 20))},
        {20, 20, 10, 10, QRect(QPoint(10, 10), QPoint(20, 20))},
        {20, 10, 10, 20, QRect(QPoint(10, 10), QPoint(20, 20))},
        {5, 7, 5, 7, QRect(5, 7, 1, 1)},
        {30, 0, 30, 455, QRect(30, 0, 1, 456)},
        {-50, -50, 3, 4, QRect(QPoint(0, 0), QPoint(3, 4))},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, QRect(0, 0, W, H)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        GraphicsLayer.fill(Red);
        ClearBlock(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(LitCount(), W * H - c.cleared.width() * c.cleared.height());
        EXPECT_EQ(LitIn(c.cleared), 0);
    }
}

TEST_F(DrawingTest, PlotPointSetsOnePixelWhateverThePenWidth)
{
    for (int width : {1, 0, -7, 25, INT_MAX}) {
        GraphicsLayer.fill(Black);
        SetInk(0, 128, 255, width);
        PlotPoint(40, 30);
        EXPECT_EQ(LitCount(), 1) << width;
        EXPECT_EQ(At(40, 30), qRgb(0, 128, 255));
    }
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {W, 0}, {0, H}, {INT_MIN, INT_MAX}})
        PlotPoint(x, y);
    EXPECT_EQ(LitCount(), 1);
}

TEST_F(DrawingTest, SetInkClampsTheColourButNotTheWidth)
{
    SetInk(300, -5, 128, 2);
    EXPECT_EQ(Pen.Colour, 0x8000FFu);
    EXPECT_EQ(Pen.Width, 2);
    SetInk(INT_MIN, INT_MAX, 255, -40);
    EXPECT_EQ(Pen.Colour, 0xFFFF00u);
    EXPECT_EQ(Pen.Width, -40);
}

TEST_F(DrawingTest, LinesChainFromThePenPosition)
{
    DrawLine(0, 0, 10, 10);
    EXPECT_EQ(Pen.X, 10);
    EXPECT_EQ(Pen.Y, 10);
    PenDrawTo(20, 0);
    EXPECT_EQ(Pen.X, 20);
    EXPECT_EQ(Pen.Y, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(At(k, k), Red) << k;           // first line
        EXPECT_EQ(At(10 + k, 10 - k), Red) << k; // second line, from (10,10)
    }
    EXPECT_EQ(LitCount(), 20); // the end point (20,0) is left out

    // One-pixel lines leave their end point out; a moved pen draws nothing.
    GraphicsLayer.fill(Black);
    DrawLine(2, 50, 12, 50);
    EXPECT_EQ(LitIn(QRect(2, 50, 10, 1)), 10);
    EXPECT_FALSE(Lit(12, 50));
    PenMoveTo(100, 100);
    EXPECT_EQ(LitCount(), 10);
}

TEST_F(DrawingTest, WideLinesAreRectanglesWithSquareEnds)
{
    SetInk(0, 255, 0, 6);
    DrawLine(100, 100, 200, 100);
    // Square ends reach half the width past each end point.
    EXPECT_EQ(LitCount(), 106 * 6);
    EXPECT_EQ(LitIn(QRect(97, 97, 106, 6)), 106 * 6);

    GraphicsLayer.fill(Black);
    DrawLine(50, 50, 50, 50);
    EXPECT_EQ(LitIn(QRect(47, 47, 6, 6)), 36) << "a point with a wide pen is a square";

    // A pen width below 1 draws as a one-pixel line.
    for (int width : {0, -1, INT_MIN}) {
        GraphicsLayer.fill(Black);
        SetInk(255, 0, 0, width);
        DrawLine(0, 300, 30, 300);
        EXPECT_EQ(LitCount(), 30) << width;
    }
}

TEST_F(DrawingTest, BlackInkErasesGraphics)
{
    GraphicsLayer.fill(Red);
    SetInk(0, 0, 0, 3);
    DrawLine(10, 10, 100, 10);
    EXPECT_EQ(At(50, 10), Black);
    EXPECT_EQ(At(50, 20), Red);
}

TEST_F(DrawingTest, FloodAreaFillsUpToThePenColourAndLeavesTheBrushBlack)
{
    SetInk(0, 0, 255, 1);
    const QRgb blue = qRgb(0, 0, 255);
    // A closed box (pixels 10..60) with a green dot inside and a diagonal wall across it.
    for (int k = 10; k <= 60; ++k) {
        GraphicsLayer.setPixel(k, 10, blue);
        GraphicsLayer.setPixel(k, 60, blue);
        GraphicsLayer.setPixel(10, k, blue);
        GraphicsLayer.setPixel(60, k, blue);
    }
    GraphicsLayer.setPixel(20, 50, qRgb(0, 255, 0));
    for (int k = 11; k < 60; ++k)
        GraphicsLayer.setPixel(k, k, blue);

    FloodArea(15, 40); // the lower-left triangle, below the wall
    EXPECT_EQ(BrushColour, 0u);
    EXPECT_EQ(At(20, 50), blue) << "every colour but the border is filled over";
    EXPECT_EQ(At(11, 59), blue);
    EXPECT_EQ(At(58, 59), blue);
    // 4-connected: the diagonal wall holds, so the upper-right triangle stays empty.
    EXPECT_EQ(At(59, 11), Black);
    EXPECT_EQ(At(40, 30), Black);
    EXPECT_EQ(At(9, 9), Black);
    EXPECT_EQ(At(61, 35), Black);
    int filled = 0;
    for (int y = 11; y < 60; ++y)
        for (int x = 11; x < y; ++x)
            filled += At(x, y) == blue;
    EXPECT_EQ(filled, 49 * 48 / 2);

    // Starting on the border colour changes nothing.
    const QImage before = GraphicsLayer.copy();
    FloodArea(10, 10);
    EXPECT_EQ(GraphicsLayer, before);
    FloodArea(-1, 5);
    FloodArea(5, H);
    EXPECT_EQ(GraphicsLayer, before);

    ClearBlock(0, 0, 100, 100);
    EXPECT_EQ(LitCount(), 0);
}

TEST_F(DrawingTest, ArcsRunClockwiseFromBearingA1ToA2)
{
    // Counts lit pixels per quadrant of the circle 0,0,100,100, leaving out a band
    // along the axes where both neighbouring quadrants end.
    auto quadrants = [&] {
        std::array<int, 4> n{}; // upper-right, upper-left, lower-left, lower-right
        for (int y = 0; y <= 101; ++y)
            for (int x = 0; x <= 101; ++x) {
                if (!Lit(x, y) || std::abs(x - 50) < 4 || std::abs(y - 50) < 4)
                    continue;
                n[x > 50 ? (y < 50 ? 0 : 3) : (y < 50 ? 1 : 2)]++;
            }
        return n;
    };
    struct Case {
        int a1, a2;
        std::array<bool, 4> drawn;
    } cases[] = {
        {0, 90, {true, false, false, false}},
        {90, 0, {false, true, true, true}},
        {180, 270, {false, false, true, false}},
        {270, 90, {true, true, false, false}},
        {45, 45, {true, true, true, true}},
        {0, 360, {true, true, true, true}},
        {-30, 690, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << " to " << c.a2);
        GraphicsLayer.fill(Black);
        DrawArc(0, 0, 100, 100, c.a1, c.a2);
        auto n = quadrants();
        for (int q = 0; q < 4; ++q) {
            if (c.drawn[q])
                EXPECT_GT(n[q], 40) << "quadrant " << q;
            else
                EXPECT_EQ(n[q], 0) << "quadrant " << q;
        }
        // Every lit pixel lies on the circle.
        for (int y = 0; y <= 101; ++y)
            for (int x = 0; x <= 101; ++x)
                if (Lit(x, y))
                    EXPECT_NEAR(std::hypot(x - 50, y - 50), 50, 1.5) << x << "," << y;
    }
    // Corners in the other order give the same ellipse.
    GraphicsLayer.fill(Black);
    DrawArc(0, 0, 100, 100, 0, 90);
    const QImage expected = GraphicsLayer.copy();
    GraphicsLayer.fill(Black);
    DrawArc(100, 100, 0, 0, 0, 90);
    EXPECT_EQ(GraphicsLayer, expected);
}

// An ellipse far larger than the layer is drawn only where it crosses the layer.
TEST_F(DrawingTest, HugeArcsDrawTheirVisiblePart)
{
    // Centre (-14950, 60), half axes 15050 and 40: its right end at (100, 60) lies on
    // the layer, curving up and down to about (0, 55.4) and (0, 64.6).
    const double cx = -14950, cy = 60, a = 15050, b = 40;
    auto curveY = [&](double x, int branch) {
        const double c = (x - cx) / a;
        return cy + branch * b * std::sqrt(std::max(0.0, 1 - c * c));
    };
    struct Case {
        int a1, a2;
        bool upper, lower;
    } cases[] = {{0, 0, true, true}, {270, 90, true, false}, {90, 270, false, true}, {180, 0, false, false}};
    std::vector<QPointF> curve; // the visible stretch of the ellipse, finely sampled
    for (int i = -20000; i <= 20000; ++i) {
        const double t = i * 1e-5;
        curve.emplace_back(cx + a * std::cos(t), cy - b * std::sin(t));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << " to " << c.a2);
        GraphicsLayer.fill(Black);
        DrawArc(-30000, 20, 100, 100, c.a1, c.a2);
        // Where the two branches are well apart, each is drawn or not as the bearings say.
        for (int x = 0; x < 90; ++x) {
            for (int branch : {-1, 1}) {
                const int y = int(std::floor(curveY(x + 0.5, branch)));
                const bool near = Lit(x, y) || Lit(x, y - 1) || Lit(x, y + 1);
                EXPECT_EQ(near, branch < 0 ? c.upper : c.lower) << x << " branch " << branch;
            }
        }
        // Nothing away from the curve.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (Lit(x, y)) {
                    double d = 1e9;
                    for (const QPointF& q : curve)
                        d = std::min(d, std::hypot(x + 0.5 - q.x(), y + 0.5 - q.y()));
                    ASSERT_LT(d, 1.5) << x << "," << y;
                }
    }
}

TEST_F(DrawingTest, ScrollBlockMovesContentAndBlackensTheExposedStrips)
{
    struct Case {
        int x1, y1, x2, y2, dx, dy;
    } cases[] = {
        {0, 0, 99, 49, 10, 0},   // right
        {99, 49, 0, 0, -3, 0},   // left, corners reversed
        {10, 20, 60, 90, 0, 5},  // down
        {0, 0, 99, 49, 0, -5},   // up
        {10, 20, 60, 90, 7, -4}, // diagonal: an L-shaped black border
        {10, 20, 60, 90, -6, 9},
        {0, 0, 99, 49, 100, 0},  // by exactly the width: all black
        {0, 0, 99, 49, 0, -50},  // by exactly the height
        {0, 0, W - 1, H - 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " by "
                                        << c.dx << "," << c.dy);
        FillPattern();
        ScrollBlock(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
        const QRect block(QPoint(std::min(c.x1, c.x2), std::min(c.y1, c.y2)),
                          QPoint(std::max(c.x1, c.x2), std::max(c.y1, c.y2)));
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                QRgb want = Pattern(x, y);
                if (block.contains(x, y))
                    want = block.contains(x - c.dx, y - c.dy) ? Pattern(x - c.dx, y - c.dy) : Black;
                wrong += At(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }

    FillPattern();
    const QImage before = GraphicsLayer.copy();
    ScrollBlock(0, 0, 99, 49, 0, 0);
    EXPECT_EQ(GraphicsLayer, before);
}

// Moves larger than the block: the exposed strips go on past the block as far as the
// bitmap; nothing is copied and nothing is touched outside the bitmap.
TEST_F(DrawingTest, ScrollBlockBeyondItsSizeIsClippedToTheBitmap)
{
    struct Case {
        int dx, dy;
        QRect black; // the block's rows or columns, from the block to the strip's end
    } cases[] = {
        {50, 0, QRect(QPoint(10, 20), QPoint(59, 40))},
        {INT_MAX, 0, QRect(QPoint(10, 20), QPoint(W - 1, 40))},
        {INT_MIN, 0, QRect(QPoint(0, 20), QPoint(30, 40))},
        {0, -100, QRect(QPoint(10, 0), QPoint(30, 40))},
        {0, INT_MAX, QRect(QPoint(10, 20), QPoint(30, H - 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        FillPattern();
        ScrollBlock(10, 20, 30, 40, c.dx, c.dy);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                wrong += At(x, y) != (c.black.contains(x, y) ? Black : Pattern(x, y));
        EXPECT_EQ(wrong, 0);
    }
    // A block reaching past the bitmap: what would come from outside the bitmap is black.
    FillPattern();
    ScrollBlock(-5, 0, W + 5, 9, 3, 0);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(At(x, 4), Black) << x;
    EXPECT_EQ(At(3, 4), Pattern(0, 4));
    EXPECT_EQ(At(W - 1, 4), Pattern(W - 4, 4));
    EXPECT_EQ(At(W - 1, 10), Pattern(W - 1, 10));
}

TEST_F(DrawingTest, ClearingHidesTheLayerAndPresentingShowsItWhole)
{
    GraphicsLayer.fill(Red);
    GraphicsLayerVisible = true;
    ClearGraphicsLayer();
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_EQ(LitCount(), 0);
    GraphicsDirty = QRect();
    PresentGraphicsLayer();
    EXPECT_TRUE(GraphicsLayerVisible);
    EXPECT_EQ(GraphicsDirty, QRect(0, 0, W, H));
    GraphicsDirty = QRect();
    PresentGraphicsLayer();
    EXPECT_TRUE(GraphicsDirty.isEmpty()) << "a visible layer is not repainted for nothing";
}

// The window repaints only GraphicsDirty: every pixel an operation changes must lie in it.
TEST_F(DrawingTest, EveryChangedPixelIsMarkedDirty)
{
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"clear", [] { ClearBlock(30, 40, 5, 7); }},
        {"line", [] { DrawLine(10, 10, 300, 77); }},
        {"wide line", [] { SetInk(9, 9, 9, 15); DrawLine(-40, 400, 300, 500); }},
        {"huge width", [] { SetInk(9, 9, 9, INT_MAX); DrawLine(0, 0, 1, 1); }},
        {"huge line", [] { DrawLine(INT_MIN, 5, INT_MAX, 300); }},
        {"arc", [] { SetInk(1, 2, 3, 4); DrawArc(10, 10, 200, 100, 10, 300); }},
        {"huge arc", [] { DrawArc(-30000, 20, 100, 100, 0, 0); }},
        {"plot", [] { PlotPoint(799, 455); }},
        {"fill", [] { SetInk(255, 255, 255, 1); FloodArea(400, 200); }},
        {"scroll", [] { ScrollBlock(20, 30, 220, 130, -13, 21); }},
        {"huge scroll", [] { ScrollBlock(100, 100, 200, 200, INT_MIN, INT_MAX); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        FillPattern();
        for (int x = 300; x < 500; ++x)
            for (int y = 150; y < 250; ++y)
                GraphicsLayer.setPixel(x, y, Black);
        Pen = TPen();
        const QImage before = GraphicsLayer.copy();
        GraphicsDirty = QRect();
        op();
        int changed = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (GraphicsLayer.pixel(x, y) != before.pixel(x, y)) {
                    ++changed;
                    outside += !GraphicsDirty.contains(x, y);
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(QRect(0, 0, W, H).contains(GraphicsDirty));
    }
}

// The worst single commands a device can send: each is drawn as the visible part of
// what it asks for and returns promptly (a hang guard with a wide margin, not a speed test).
TEST_F(DrawingTest, ExtremeCommandsFinishAndDrawTheVisiblePart)
{
    QElapsedTimer clock;
    auto guard = [&](const char* what) {
        EXPECT_LT(clock.elapsed(), 2000) << what;
        clock.restart();
    };
    clock.start();

    SetInk(255, 0, 0, INT_MAX);
    DrawLine(0, 0, 10, 10);
    guard("widest pen");
    EXPECT_EQ(LitCount(), W * H);

    GraphicsLayer.fill(Black);
    DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    guard("widest pen, longest line");
    EXPECT_EQ(LitCount(), W * H);

    GraphicsLayer.fill(Black);
    SetInk(255, 0, 0, INT_MAX);
    DrawLine(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN);
    guard("widest pen far away");
    EXPECT_EQ(LitCount(), 0);

    // A one-pixel line between the far corners: slope exactly 1 through (0,0).
    GraphicsLayer.fill(Black);
    SetInk(255, 0, 0, 1);
    DrawLine(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX);
    guard("longest line");
    for (int k = 0; k < H; ++k)
        EXPECT_TRUE(Lit(k, k)) << k;
    EXPECT_EQ(LitCount(), H);
    EXPECT_EQ(Pen.X, INT_MAX);

    GraphicsLayer.fill(Black);
    DrawLine(INT_MAX, 100, INT_MIN, 100);
    guard("longest horizontal line");
    EXPECT_EQ(LitIn(QRect(0, 100, W, 1)), W);
    EXPECT_EQ(LitCount(), W);

    GraphicsLayer.fill(Black);
    DrawArc(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0);
    DrawArc(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, 17, 3);
    DrawArc(INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MAX);
    guard("largest arcs");
    EXPECT_EQ(LitCount(), 0) << "these ellipses pass far outside the layer";

    SetInk(255, 0, 0, INT_MAX);
    DrawArc(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, 0, 0);
    DrawArc(0, 0, INT_MAX, INT_MAX, 0, 0);
    guard("largest arcs, widest pen");

    // A circle through the layer from huge corners: its left end at (10, 200), where it
    // runs all but straight down the layer.
    GraphicsLayer.fill(Black);
    SetInk(255, 0, 0, 1);
    DrawArc(10, 200 - 1000000000, 10 + 2000000000, 200 + 1000000000, 0, 0);
    guard("huge circle through the layer");
    for (int y = 0; y < H; ++y)
        EXPECT_EQ(LitIn(QRect(9, y, 3, 1)), 1) << y;
    EXPECT_EQ(LitCount(), H);

    GraphicsLayer.fill(Black);
    FloodArea(400, 200);
    guard("flood of the whole layer");
    EXPECT_EQ(LitCount(), W * H);

    FillPattern();
    ScrollBlock(0, 0, W - 1, H - 1, -1, 1);
    ScrollBlock(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN);
    guard("whole-layer scrolls");
    EXPECT_EQ(LitCount(), 0);
}

} // namespace
