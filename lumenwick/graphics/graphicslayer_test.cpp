// Drawing on a real layer, checked pixel by pixel.
#include "graphics/graphicslayer.h"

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

// Paints every pixel in colour(x, y) with the layer's own one-pixel plot; the pen is back
// to its power-on colour and width afterwards.
void paint(GraphicsLayer& layer, const std::function<QRgb(int, int)>& colour)
{
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb c = colour(x, y);
            layer.setInk(qRed(c), qGreen(c), qBlue(c), 1);
            layer.plot(x, y);
        }
    layer.setInk(255, 0, 0, 1);
}

// A different colour in every pixel, so that moved content can be traced.
QRgb pattern(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, 0x40 | (x >> 8) | (y >> 8) << 2); }

class GraphicsLayerTest : public ::testing::Test {
protected:
    GraphicsLayer layer;

    void SetUp() override { layer.create(W, H); }

    QRgb at(int x, int y) const { return layer.image().pixel(x, y); }
    bool lit(int x, int y) const { return at(x, y) != Black; }
    int litIn(const QRect& r) const
    {
        int n = 0;
        for (int y = std::max(0, r.top()); y <= std::min(H - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(W - 1, r.right()); ++x)
                n += lit(x, y);
        return n;
    }
    int litCount() const { return litIn(QRect(0, 0, W, H)); }
    void fillRed() { paint(layer, [](int, int) { return Red; }); }
    // Black again; the pen stays as it is.
    void blacken() { layer.create(W, H); }
    // A layer in the pattern, made once and copied for each case.
    static const GraphicsLayer& patterned()
    {
        static const GraphicsLayer p = [] {
            GraphicsLayer l;
            l.create(W, H);
            paint(l, pattern);
            l.takeDirty();
            return l;
        }();
        return p;
    }
};

TEST_F(GraphicsLayerTest, ClearBlockTakesCornersInEitherOrderBothIncluded)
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
        fillRed();
        layer.clearBlock(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(litCount(), W * H - c.cleared.width() * c.cleared.height());
        EXPECT_EQ(litIn(c.cleared), 0);
    }
}

TEST_F(GraphicsLayerTest, PlotPointSetsOnePixelWhateverThePenWidth)
{
    for (int width : {1, 0, -7, 25, INT_MAX}) {
        blacken();
        layer.setInk(0, 128, 255, width);
        layer.plot(40, 30);
        EXPECT_EQ(litCount(), 1) << width;
        EXPECT_EQ(at(40, 30), qRgb(0, 128, 255));
    }
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {W, 0}, {0, H}, {INT_MIN, INT_MAX}})
        layer.plot(x, y);
    EXPECT_EQ(litCount(), 1);
}

TEST_F(GraphicsLayerTest, SetInkClampsTheColourButNotTheWidth)
{
    layer.setInk(300, -5, 128, 2);
    EXPECT_EQ(layer.pen().colour, 0x8000FFu);
    EXPECT_EQ(layer.pen().width, 2);
    layer.setInk(INT_MIN, INT_MAX, 255, -40);
    EXPECT_EQ(layer.pen().colour, 0xFFFF00u);
    EXPECT_EQ(layer.pen().width, -40);
}

TEST_F(GraphicsLayerTest, LinesChainFromThePenPosition)
{
    layer.drawLine(0, 0, 10, 10);
    EXPECT_EQ(layer.pen().x, 10);
    EXPECT_EQ(layer.pen().y, 10);
    layer.drawTo(20, 0);
    EXPECT_EQ(layer.pen().x, 20);
    EXPECT_EQ(layer.pen().y, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(at(k, k), Red) << k;           // first line
        EXPECT_EQ(at(10 + k, 10 - k), Red) << k; // second line, from (10,10)
    }
    EXPECT_EQ(litCount(), 20); // the end point (20,0) is left out

    // One-pixel lines leave their end point out; a moved pen draws nothing.
    blacken();
    layer.drawLine(2, 50, 12, 50);
    EXPECT_EQ(litIn(QRect(2, 50, 10, 1)), 10);
    EXPECT_FALSE(lit(12, 50));
    layer.moveTo(100, 100);
    EXPECT_EQ(litCount(), 10);
}

TEST_F(GraphicsLayerTest, WideLinesAreRectanglesWithSquareEnds)
{
    layer.setInk(0, 255, 0, 6);
    layer.drawLine(100, 100, 200, 100);
    // Square ends reach half the width past each end point.
    EXPECT_EQ(litCount(), 106 * 6);
    EXPECT_EQ(litIn(QRect(97, 97, 106, 6)), 106 * 6);

    blacken();
    layer.drawLine(50, 50, 50, 50);
    EXPECT_EQ(litIn(QRect(47, 47, 6, 6)), 36) << "a point with a wide pen is a square";

    // A pen width below 1 draws as a one-pixel line.
    for (int width : {0, -1, INT_MIN}) {
        blacken();
        layer.setInk(255, 0, 0, width);
        layer.drawLine(0, 300, 30, 300);
        EXPECT_EQ(litCount(), 30) << width;
    }
}

TEST_F(GraphicsLayerTest, BlackInkErasesGraphics)
{
    fillRed();
    layer.setInk(0, 0, 0, 3);
    layer.drawLine(10, 10, 100, 10);
    EXPECT_EQ(at(50, 10), Black);
    EXPECT_EQ(at(50, 20), Red);
}

TEST_F(GraphicsLayerTest, FloodAreaFillsUpToThePenColourAndLeavesTheBrushBlack)
{
    layer.setInk(0, 0, 255, 1);
    const QRgb blue = qRgb(0, 0, 255);
    // A closed box (pixels 10..60) with a green dot inside and a diagonal wall across it.
    for (int k = 10; k <= 60; ++k) {
        layer.plot(k, 10);
        layer.plot(k, 60);
        layer.plot(10, k);
        layer.plot(60, k);
    }
    for (int k = 11; k < 60; ++k)
        layer.plot(k, k);
    layer.setInk(0, 255, 0, 1);
    layer.plot(20, 50);
    layer.setInk(0, 0, 255, 1);

    layer.fill(15, 40); // the lower-left triangle, below the wall
    EXPECT_EQ(layer.brushColour(), 0u);
    EXPECT_EQ(at(20, 50), blue) << "every colour but the border is filled over";
    EXPECT_EQ(at(11, 59), blue);
    EXPECT_EQ(at(58, 59), blue);
    // 4-connected: the diagonal wall holds, so the upper-right triangle stays empty.
    EXPECT_EQ(at(59, 11), Black);
    EXPECT_EQ(at(40, 30), Black);
    EXPECT_EQ(at(9, 9), Black);
    EXPECT_EQ(at(61, 35), Black);
    int filled = 0;
    for (int y = 11; y < 60; ++y)
        for (int x = 11; x < y; ++x)
            filled += at(x, y) == blue;
    EXPECT_EQ(filled, 49 * 48 / 2);

    // Starting on the border colour changes nothing.
    const QImage before = layer.image().copy();
    layer.fill(10, 10);
    EXPECT_EQ(layer.image(), before);
    layer.fill(-1, 5);
    layer.fill(5, H);
    EXPECT_EQ(layer.image(), before);

    layer.clearBlock(0, 0, 100, 100);
    EXPECT_EQ(litCount(), 0);
}

TEST_F(GraphicsLayerTest, ArcsRunClockwiseFromBearingA1ToA2)
{
    // Counts lit pixels per quadrant of the circle 0,0,100,100, leaving out a band
    // along the axes where both neighbouring quadrants end.
    auto quadrants = [&] {
        std::array<int, 4> n{}; // upper-right, upper-left, lower-left, lower-right
        for (int y = 0; y <= 101; ++y)
            for (int x = 0; x <= 101; ++x) {
                if (!lit(x, y) || std::abs(x - 50) < 4 || std::abs(y - 50) < 4)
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
        blacken();
        layer.drawArc(0, 0, 100, 100, c.a1, c.a2);
        auto n = quadrants();
        for (int q = 0; q < 4; ++q) {
            if (c.drawn[q]) {
                EXPECT_GT(n[q], 40) << "quadrant " << q;
            }
            else {
                EXPECT_EQ(n[q], 0) << "quadrant " << q;
            }
        }
        // Every lit pixel lies on the circle.
        for (int y = 0; y <= 101; ++y)
            for (int x = 0; x <= 101; ++x)
                if (lit(x, y)) {
                    EXPECT_NEAR(std::hypot(x - 50, y - 50), 50, 1.5) << x << "," << y;
                }
    }
    // Corners in the other order give the same ellipse.
    blacken();
    layer.drawArc(0, 0, 100, 100, 0, 90);
    const QImage expected = layer.image().copy();
    blacken();
    layer.drawArc(100, 100, 0, 0, 0, 90);
    EXPECT_EQ(layer.image(), expected);
}

// An ellipse far larger than the layer is drawn only where it crosses the layer.
TEST_F(GraphicsLayerTest, HugeArcsDrawTheirVisiblePart)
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
        blacken();
        layer.drawArc(-30000, 20, 100, 100, c.a1, c.a2);
        // Where the two branches are well apart, each is drawn or not as the bearings say.
        for (int x = 0; x < 90; ++x) {
            for (int branch : {-1, 1}) {
                const int y = int(std::floor(curveY(x + 0.5, branch)));
                const bool near = lit(x, y) || lit(x, y - 1) || lit(x, y + 1);
                EXPECT_EQ(near, branch < 0 ? c.upper : c.lower) << x << " branch " << branch;
            }
        }
        // Nothing away from the curve.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (lit(x, y)) {
                    double d = 1e9;
                    for (const QPointF& q : curve)
                        d = std::min(d, std::hypot(x + 0.5 - q.x(), y + 0.5 - q.y()));
                    ASSERT_LT(d, 1.5) << x << "," << y;
                }
    }
}

TEST_F(GraphicsLayerTest, ScrollBlockMovesContentAndBlackensTheExposedStrips)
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
        layer = patterned();
        layer.scrollBlock(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
        const QRect block(QPoint(std::min(c.x1, c.x2), std::min(c.y1, c.y2)),
                          QPoint(std::max(c.x1, c.x2), std::max(c.y1, c.y2)));
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                QRgb want = pattern(x, y);
                if (block.contains(x, y))
                    want = block.contains(x - c.dx, y - c.dy) ? pattern(x - c.dx, y - c.dy) : Black;
                wrong += at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }

    layer = patterned();
    const QImage before = layer.image().copy();
    layer.scrollBlock(0, 0, 99, 49, 0, 0);
    EXPECT_EQ(layer.image(), before);
}

// Moves larger than the block: the exposed strips go on past the block as far as the
// bitmap; nothing is copied and nothing is touched outside the bitmap.
TEST_F(GraphicsLayerTest, ScrollBlockBeyondItsSizeIsClippedToTheBitmap)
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
        layer = patterned();
        layer.scrollBlock(10, 20, 30, 40, c.dx, c.dy);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                wrong += at(x, y) != (c.black.contains(x, y) ? Black : pattern(x, y));
        EXPECT_EQ(wrong, 0);
    }
    // A block reaching past the bitmap: what would come from outside the bitmap is black.
    layer = patterned();
    layer.scrollBlock(-5, 0, W + 5, 9, 3, 0);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(at(x, 4), Black) << x;
    EXPECT_EQ(at(3, 4), pattern(0, 4));
    EXPECT_EQ(at(W - 1, 4), pattern(W - 4, 4));
    EXPECT_EQ(at(W - 1, 10), pattern(W - 1, 10));
}

TEST_F(GraphicsLayerTest, ClearingHidesTheLayerAndPresentingShowsItWhole)
{
    EXPECT_FALSE(layer.isVisible()) << "a new layer is hidden";
    fillRed();
    layer.present();
    ASSERT_TRUE(layer.isVisible());
    layer.clear();
    EXPECT_FALSE(layer.isVisible());
    EXPECT_EQ(litCount(), 0);
    EXPECT_EQ(layer.pen().colour, 0x0000FFu);
    layer.takeDirty();
    layer.present();
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.takeDirty(), QRect(0, 0, W, H));
    EXPECT_TRUE(layer.dirty().isEmpty()) << "taken";
    layer.present();
    EXPECT_TRUE(layer.dirty().isEmpty()) << "a visible layer is not repainted for nothing";
}

// The window repaints only the dirty rectangle: every pixel an operation changes must lie in it.
TEST_F(GraphicsLayerTest, EveryChangedPixelIsMarkedDirty)
{
    const std::pair<const char*, std::function<void(GraphicsLayer&)>> ops[] = {
        {"clear", [](GraphicsLayer& layer) { layer.clearBlock(30, 40, 5, 7); }},
        {"line", [](GraphicsLayer& layer) { layer.drawLine(10, 10, 300, 77); }},
        {"wide line", [](GraphicsLayer& layer) { layer.setInk(9, 9, 9, 15); layer.drawLine(-40, 400, 300, 500); }},
        {"huge width", [](GraphicsLayer& layer) { layer.setInk(9, 9, 9, INT_MAX); layer.drawLine(0, 0, 1, 1); }},
        {"huge line", [](GraphicsLayer& layer) { layer.drawLine(INT_MIN, 5, INT_MAX, 300); }},
        {"arc", [](GraphicsLayer& layer) { layer.setInk(1, 2, 3, 4); layer.drawArc(10, 10, 200, 100, 10, 300); }},
        {"huge arc", [](GraphicsLayer& layer) { layer.drawArc(-30000, 20, 100, 100, 0, 0); }},
        {"plot", [](GraphicsLayer& layer) { layer.plot(799, 455); }},
        {"fill", [](GraphicsLayer& layer) { layer.setInk(255, 255, 255, 1); layer.fill(400, 200); }},
        {"scroll", [](GraphicsLayer& layer) { layer.scrollBlock(20, 30, 220, 130, -13, 21); }},
        {"huge scroll", [](GraphicsLayer& layer) { layer.scrollBlock(100, 100, 200, 200, INT_MIN, INT_MAX); }},
    };
    // The pattern with a black hole, for the fill.
    GraphicsLayer patternedWithHole = patterned();
    patternedWithHole.clearBlock(300, 150, 499, 249);
    patternedWithHole.takeDirty();
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        layer = patternedWithHole;
        const QImage before = layer.image().copy();
        op(layer);
        const QRect dirty = layer.takeDirty();
        int changed = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (layer.image().pixel(x, y) != before.pixel(x, y)) {
                    ++changed;
                    outside += !dirty.contains(x, y);
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(QRect(0, 0, W, H).contains(dirty));
    }
}

// The worst single commands a device can send: each is drawn as the visible part of
// what it asks for and returns promptly (a hang guard with a wide margin, not a speed test).
TEST_F(GraphicsLayerTest, ExtremeCommandsFinishAndDrawTheVisiblePart)
{
    QElapsedTimer clock;
    auto guard = [&](const char* what) {
        EXPECT_LT(clock.elapsed(), 2000) << what;
        clock.restart();
    };
    clock.start();

    layer.setInk(255, 0, 0, INT_MAX);
    layer.drawLine(0, 0, 10, 10);
    guard("widest pen");
    EXPECT_EQ(litCount(), W * H);

    blacken();
    layer.drawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    guard("widest pen, longest line");
    EXPECT_EQ(litCount(), W * H);

    blacken();
    layer.setInk(255, 0, 0, INT_MAX);
    layer.drawLine(INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN);
    guard("widest pen far away");
    EXPECT_EQ(litCount(), 0);

    // A one-pixel line between the far corners: slope exactly 1 through (0,0).
    blacken();
    layer.setInk(255, 0, 0, 1);
    layer.drawLine(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX);
    guard("longest line");
    for (int k = 0; k < H; ++k)
        EXPECT_TRUE(lit(k, k)) << k;
    EXPECT_EQ(litCount(), H);
    EXPECT_EQ(layer.pen().x, INT_MAX);

    blacken();
    layer.drawLine(INT_MAX, 100, INT_MIN, 100);
    guard("longest horizontal line");
    EXPECT_EQ(litIn(QRect(0, 100, W, 1)), W);
    EXPECT_EQ(litCount(), W);

    blacken();
    layer.drawArc(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0);
    layer.drawArc(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, 17, 3);
    layer.drawArc(INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MAX);
    guard("largest arcs");
    EXPECT_EQ(litCount(), 0) << "these ellipses pass far outside the layer";

    layer.setInk(255, 0, 0, INT_MAX);
    layer.drawArc(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, 0, 0);
    layer.drawArc(0, 0, INT_MAX, INT_MAX, 0, 0);
    guard("largest arcs, widest pen");

    // A circle through the layer from huge corners: its left end at (10, 200), where it
    // runs all but straight down the layer.
    blacken();
    layer.setInk(255, 0, 0, 1);
    layer.drawArc(10, 200 - 1000000000, 10 + 2000000000, 200 + 1000000000, 0, 0);
    guard("huge circle through the layer");
    for (int y = 0; y < H; ++y)
        EXPECT_EQ(litIn(QRect(9, y, 3, 1)), 1) << y;
    EXPECT_EQ(litCount(), H);

    blacken();
    layer.fill(400, 200);
    guard("flood of the whole layer");
    EXPECT_EQ(litCount(), W * H);

    layer = patterned();
    layer.scrollBlock(0, 0, W - 1, H - 1, -1, 1);
    layer.scrollBlock(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN);
    guard("whole-layer scrolls");
    EXPECT_EQ(litCount(), 0);
}

} // namespace

namespace {

// A layer nothing has drawn on keeps no pixels (most boards never draw): clearing it,
// clearing a block and the pen's commands leave it so, each still marking what a window
// must look at; the first drawing makes them, black around what it drew.
TEST(GraphicsLayerPixels, AreMadeByTheFirstDrawing)
{
    GraphicsLayer layer;
    layer.create(W, H);
    EXPECT_FALSE(layer.isNull());
    EXPECT_EQ(layer.width(), W);
    EXPECT_EQ(layer.height(), H);
    layer.takeDirty();
    layer.clear();
    layer.clearBlock(10, 10, 40, 30);
    layer.setInk(0, 255, 0, 3);
    layer.moveTo(5, 5);
    EXPECT_FALSE(layer.hasPixels());
    EXPECT_EQ(layer.takeDirty(), QRect(0, 0, W, H)) << "a clear is still looked at";

    layer.plot(7, 9);
    ASSERT_TRUE(layer.hasPixels());
    EXPECT_EQ(layer.image().size(), QSize(W, H));
    EXPECT_EQ(layer.image().pixel(7, 9), 0xFF00FF00u);
    EXPECT_EQ(layer.image().pixel(8, 9), Black);
    EXPECT_EQ(layer.image().pixel(W - 1, H - 1), Black);

    layer.create(W, H); // anew: none again
    EXPECT_FALSE(layer.hasPixels());
}

} // namespace
