// Builds upgrade files for tests: zip containers with an install description and logo images
// wrapped in the 64-byte image header.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>
#include <zlib.h>

namespace packagemaker {

inline bool writeZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    zipFile z = zipOpen64(path.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    bool ok = true;
    for (const auto &[name, data] : entries) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(z, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_BEST_SPEED, 1) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(z, data.constData(), unsigned(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(z) == ZIP_OK;
    }
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

inline QByteArray installDesc(const QByteArray &hardware, const QByteArray &fileName)
{
    return "{\n\t\"UpgradeCommand\" : [\n\t{\n\t\t\"Command\" : \"Burn\",\n\t\t\"FileName\" : \"" + fileName
           + "\"\n\t}\n\t],\n\t\"Hardware\" : \"" + hardware + "\",\n\t\"Vendor\" : \"General\"\n}\n";
}

inline QByteArray pseudoRandom(int size, uint32_t seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

inline QByteArray cramfsLike(int size)
{
    QByteArray d = pseudoRandom(size, 7);
    const char magic[4] = {'\x45', '\x3d', '\xcd', '\x28'}; // 0x28CD3D45, little-endian
    d.replace(0, 4, QByteArray(magic, 4));
    return d;
}

inline QByteArray squashfsLike(int size)
{
    QByteArray d = pseudoRandom(size, 11);
    d.replace(0, 4, QByteArray("hsqs"));
    return d;
}

inline void putBe32(QByteArray &b, int at, uint32_t v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// The image header in front of a file-system image, CRCs computed as a device checks them.
inline QByteArray wrapImage(const QByteArray &data, uint32_t load = 0x349E0000, uint32_t entry = 0x34A00000)
{
    QByteArray h(64, '\0');
    putBe32(h, 0, 0x27051956);
    putBe32(h, 12, uint32_t(data.size()));
    putBe32(h, 16, load);
    putBe32(h, 20, entry);
    putBe32(h, 24, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    h[28] = 5;
    h[29] = 2;
    h[30] = 2;
    h[31] = 1;
    h.replace(32, 5, QByteArray("Linux"));
    putBe32(h, 4, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(h.constData()), 64)));
    return h + data;
}

// A firmware-style package: InstallDesc plus one image of `size` bytes.
inline bool firmware(const QString &path, const QByteArray &hardware, int size)
{
    return writeZip(path, {{"InstallDesc", installDesc(hardware, "romfs-x.cramfs.img")},
                           {"romfs-x.cramfs.img", pseudoRandom(size, 3)}});
}

// A folder of firmware packages, (file name, hardware) each, sizes from baseSize up in
// steps of 10000 so a device's record of the size tells which one it received.
inline bool firmwareFolder(const QString &folder, const QList<QPair<QString, QByteArray>> &packages, int baseSize)
{
    if (!QDir().mkpath(folder))
        return false;
    int size = baseSize;
    for (const auto &[file, hardware] : packages)
        if (!firmware(folder + "/" + file, hardware, size += 10000))
            return false;
    return true;
}

inline bool logoPackage(const QString &path, const QByteArray &hardware, const QByteArray &image)
{
    return writeZip(path, {{"InstallDesc", installDesc(hardware, "logo-x.cramfs.img")},
                           {"logo-x.cramfs.img", image}});
}

} // namespace packagemaker
