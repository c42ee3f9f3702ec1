/*
 * Supplies the default monospace font, 16 pixels high, and derives the character cell's size from
 * a font's metrics.
 */
#include "render/screenfont.h"

#include <QFontMetrics>

QFont defaultScreenFont()
{
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(16);
    return f;
}

QSize measureCell(const QFont& font)
{
    const QFontMetrics fm(font);
    return QSize(fm.horizontalAdvance(QLatin1Char('_')), fm.height());
}
