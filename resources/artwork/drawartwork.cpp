// Draws the program's own title-bar glyphs and message-box icons. The PNGs are committed;
// run this after changing a drawing:
//   cmake --build build --target brevik_artwork && build/bin/brevik_artwork resources
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

// One colour for every title-bar glyph; glyphPen strokes with it and drawMin fills with it, so all
// four buttons and the chevron match.
const QColor kGlyph(0x3c, 0x40, 0x48);

// Draws one PNG: a transparent square of the given size, antialiased unless the drawing turns that
// off, saved under dir with any missing folders made first. Prints the path and returns false when
// the folder or the file cannot be written.
bool save(const QString &dir, const QString &name, int size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    const QString path = dir + QLatin1Char('/') + name;
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// 20x20 title-bar glyphs: 1-pixel strokes on pixel centres stay sharp.
QPen glyphPen(qreal width = 1.0)
{
    QPen pen(kGlyph, width);
    // A square cap carries each line half a pen width past its ends, so the strokes meet at the
    // corners.
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void drawMin(QPainter &p)
{
    // With antialiasing off, the 10x1 fill covers whole pixels: x 5 to 14 on row 10.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(5, 10, 10, 1), kGlyph);
}

void drawMax(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(glyphPen());
    // A 9x9 QRect under a 1-pixel pen spans ten pixels, x and y 5 to 14, matching the width of the
    // minimise bar.
    p.drawRect(QRect(5, 5, 9, 9));
}

void drawNormal(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(glyphPen());
    // The front window spans x 5 to 12 and y 7 to 14. The lines below draw only the back window's
    // top (y 5) and right edge (x 14), a stub down to the front top at y 7, and a foot from the
    // front's right edge at x 13 to 14.
    p.drawRect(QRect(5, 7, 7, 7));
    // The back window shows only where the front one does not cover it.
    p.drawLine(7, 5, 14, 5);
    p.drawLine(14, 5, 14, 12);
    p.drawLine(7, 5, 7, 6);
    p.drawLine(13, 12, 14, 12);
}

void drawClose(QPainter &p)
{
    // Antialiasing stays on here: the diagonals run between half-pixel centres from 5.5 to 14.5
    // with a slightly wider round-capped pen.
    QPen pen = glyphPen(1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(5.5, 5.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(14.5, 5.5), QPointF(5.5, 14.5));
}

// 12x12 chevron of the combo boxes, named by the skin.
void drawArrowDown(QPainter &p)
{
    QPen pen = glyphPen(1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Apex at (6, 8), centred in the 12-pixel square with 2.5 pixels of margin on each side.
    const QPointF chevron[] = {{2.5, 4.5}, {6, 8}, {9.5, 4.5}};
    p.drawPolyline(chevron, 3);
}

// 32x32 message-box badges: a filled disc with a white sign.
void drawDisc(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    // The highlight is centred up and left of the disc's middle (16, 16), so the badge lightens
    // toward its top left.
    QRadialGradient shade(QPointF(12, 10), 24);
    shade.setColorAt(0, color.lighter(118));
    shade.setColorAt(1, color);
    p.setBrush(shade);
    p.drawEllipse(QRectF(1, 1, 30, 30));
}

void drawBar(QPainter &p, const QRectF &bar)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A corner radius of half the width turns both short ends into semicircles.
    p.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
}

void drawDot(QPainter &p, const QPointF &centre, qreal radius)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
}

void drawInformation(QPainter &p)
{
    drawDisc(p, QColor(0x1e, 0x6f, 0xd9));
    // The dot above a bar reads as an "i". drawError puts the bar above the dot for a "!".
    drawDot(p, QPointF(16, 9.5), 2.1);
    drawBar(p, QRectF(14.2, 13.5, 3.6, 11));
}

void drawError(QPainter &p)
{
    drawDisc(p, QColor(0xd9, 0x3a, 0x2b));
    drawBar(p, QRectF(14.2, 7, 3.6, 12));
    drawDot(p, QPointF(16, 23.2), 2.1);
}

void drawQuestion(QPainter &p)
{
    drawDisc(p, QColor(0x16, 0x8f, 0x86));
    QPainterPath hook;
    // The hook is stroked, not filled, so NoBrush keeps the open curve from closing into a shape;
    // the dot goes under it.
    hook.moveTo(11.2, 12.6);
    hook.cubicTo(11.2, 9.2, 13.6, 7.4, 16.2, 7.4);
    hook.cubicTo(19.1, 7.4, 21.1, 9.3, 21.1, 11.8);
    hook.cubicTo(21.1, 15.6, 16.2, 15.8, 16.2, 19.2);
    QPen pen(Qt::white, 3.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    drawDot(p, QPointF(16.2, 24), 2.1);
}

} // namespace

int main(int argc, char **argv)
{
    // Without an argument, the folder is "resources" relative to the working directory.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QString buttons = root + QLatin1String("/Skin/buttons");
    const QString icons = root + QLatin1String("/icons");
    // The && chain stops at the first file that fails, so later files are not written and the exit
    // code is 1.
    const bool ok = save(buttons, QStringLiteral("sys_min.png"), 20, drawMin)
        && save(buttons, QStringLiteral("sys_max.png"), 20, drawMax)
        && save(buttons, QStringLiteral("sys_normal.png"), 20, drawNormal)
        && save(buttons, QStringLiteral("sys_cls.png"), 20, drawClose)
        && save(root + QLatin1String("/Skin/images"), QStringLiteral("arrow_down.png"), 12, drawArrowDown)
        && save(icons, QStringLiteral("infomation.png"), 32, drawInformation)
        && save(icons, QStringLiteral("error.png"), 32, drawError)
        && save(icons, QStringLiteral("question.png"), 32, drawQuestion);
    return ok ? 0 : 1;
}
