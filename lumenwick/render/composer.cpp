#include "render/composer.h"

#include "graphics/graphicslayer.h"
#include "render/textrenderer.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Copies the pixels of src that are not black over dst. The whole screen is composed
// at every frame while text scrolls under graphics, so four pixels go at a time where the
// CPU allows.
static void overlayLine(const QRgb* src, QRgb* dst, int n)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(s, colourBits), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(black, d), _mm_andnot_si128(black, s)));
    }
#endif
    for (; x < n; ++x)
        if (src[x] & 0xFFFFFF)
            dst[x] = src[x];
}

void overlayImage(const QImage& src, QPoint at, QImage& dest, const QRect& area)
{
    const QRect r = area & QRect(at, src.size()) & dest.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        overlayLine(reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y())) + (r.left() - at.x()),
                    reinterpret_cast<QRgb*>(dest.scanLine(y)) + r.left(), r.width());
}

QImage composeScreen(const TextRenderer& text, const GraphicsLayer& graphics)
{
    QImage picture = text.image();
    if (graphics.isVisible() && graphics.hasPixels())
        overlayImage(graphics.image(), QPoint(0, 0), picture, picture.rect());
    return picture;
}
