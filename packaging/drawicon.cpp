// Draws the program's desktop icon at one size: drawicon SIZE OUT.png. The build runs it for
// every hicolor size, so no icon bitmap is committed. Shapes only (no text), so it needs
// no display and no fonts.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

// A recorder's camera lens on a blue tile, with a green arrow: the firmware going up.
void drawIcon(QPainter &p, int size)
{
    const qreal s = size;
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient blue(tile.topLeft(), tile.bottomLeft());
    blue.setColorAt(0, QColor(0x2f, 0x6f, 0xc8));
    blue.setColorAt(1, QColor(0x1b, 0x3f, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(tile, s * 0.18, s * 0.18);

    const QPointF centre(s * 0.44, s * 0.54);
    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawEllipse(centre, s * 0.30, s * 0.30);
    p.setBrush(QColor(0x1c, 0x22, 0x2c));
    p.drawEllipse(centre, s * 0.20, s * 0.20);
    p.setBrush(QColor(0x4a, 0x90, 0xe2));
    p.drawEllipse(centre, s * 0.09, s * 0.09);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(centre + QPointF(-s * 0.07, -s * 0.07), s * 0.035, s * 0.035);

    // The arrow, on a dark ring so it stays readable at 16 pixels.
    const QPointF badge(s * 0.76, s * 0.27);
    p.setBrush(QColor(0x1b, 0x3f, 0x7a));
    p.drawEllipse(badge, s * 0.20, s * 0.20);
    p.setBrush(QColor(0x3c, 0xb3, 0x4a));
    p.drawEllipse(badge, s * 0.165, s * 0.165);
    QPainterPath arrow;
    arrow.moveTo(badge + QPointF(0, -s * 0.11));
    arrow.lineTo(badge + QPointF(s * 0.10, 0));
    arrow.lineTo(badge + QPointF(s * 0.04, 0));
    arrow.lineTo(badge + QPointF(s * 0.04, s * 0.10));
    arrow.lineTo(badge + QPointF(-s * 0.04, s * 0.10));
    arrow.lineTo(badge + QPointF(-s * 0.04, 0));
    arrow.lineTo(badge + QPointF(-s * 0.10, 0));
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

} // namespace

int main(int argc, char **argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: drawicon SIZE OUT.png\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawIcon(painter, size);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "drawicon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
