// A picture for tests that need a logo file (links Qt's GUI module).
#pragma once

#include "common/filebytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

// A plain JPEG picture of one colour, such as a boot logo; empty when it cannot be made.
inline QByteArray jpegPicture(int width, int height, Qt::GlobalColor colour = Qt::darkBlue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "JPG") ? jpeg : QByteArray();
}

// Writes such a picture as the whole file; false when it cannot be made or written.
inline bool writeJpegPicture(const QString &path, int width, int height, Qt::GlobalColor colour = Qt::darkBlue)
{
    const QByteArray jpeg = jpegPicture(width, height, colour);
    return !jpeg.isEmpty() && writeFileBytes(path, jpeg);
}
