/*
 * Fills an area run by run from a stack of seed points. Each seed is widened to the whole run of
 * open pixels around it, the run is painted, and the rows above and below are searched for new
 * seeds. Painted pixels count as border, which is what brings the loop to an end.
 */
#include "graphics/floodfill.h"

#include <algorithm>
#include <utility>
#include <vector>

QRect floodFill(QImage& image, int x, int y, QRgb fill)
{
    const int w = image.width(), h = image.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return QRect();
    // Rows by address arithmetic: a scan-line lookup checks for sharing at every call.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto row = [bits, stride](int yy) { return reinterpret_cast<QRgb*>(bits + yy * stride); };
    // Alpha is left out of the comparison.
    auto isBorder = [&](QRgb px) { return ((px ^ fill) & 0xFFFFFF) == 0; };

    int minX = w, minY = h, maxX = -1, maxY = -1;
    std::vector<std::pair<int, int>> seeds;
    seeds.emplace_back(x, y);
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        QRgb* line = row(sy);
        // Another run may have painted this pixel after it was pushed.
        if (isBorder(line[sx]))
            continue;
        int left = sx, right = sx;
        while (left > 0 && !isBorder(line[left - 1]))
            --left;
        while (right < w - 1 && !isBorder(line[right + 1]))
            ++right;
        std::fill(line + left, line + right + 1, fill);
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb* next = row(ny);
            for (int i = left; i <= right; ++i) {
                // One seed for each open stretch, at its first pixel within left..right.
                if (!isBorder(next[i]) && (i == left || isBorder(next[i - 1])))
                    seeds.emplace_back(i, ny);
            }
        }
    }
    // Still -1 when the starting pixel was border itself.
    if (maxX < 0)
        return QRect();
    return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}
