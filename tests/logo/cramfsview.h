// Reads back what the tests need from a cramfs image: superblock fields, directory
// records and block pointers. Independent of the writer's own code.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <cstdint>

struct CramfsRecord {
    int position = 0;  // image offset of the 12-byte record
    std::uint32_t mode = 0, uid = 0, size = 0, gid = 0, nameUnits = 0, offset = 0;  // offset in bytes
    QByteArray name;
};

inline std::uint32_t le32(const QByteArray &image, int at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(image.constData()) + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline CramfsRecord cramfsRecord(const QByteArray &image, int at)
{
    CramfsRecord r;
    r.position = at;
    const std::uint32_t w0 = le32(image, at), w1 = le32(image, at + 4), w2 = le32(image, at + 8);
    r.mode = w0 & 0xFFFF;
    r.uid = w0 >> 16;
    r.size = w1 & 0xFFFFFF;
    r.gid = w1 >> 24;
    r.nameUnits = w2 & 0x3F;
    r.offset = (w2 >> 6) * 4;
    r.name = image.mid(at + 12, int(r.nameUnits * 4));
    while (r.name.endsWith('\0'))
        r.name.chop(1);
    return r;
}

// The records of one directory, from its inode's offset and size.
inline QList<CramfsRecord> cramfsDirectory(const QByteArray &image, const CramfsRecord &dir)
{
    QList<CramfsRecord> records;
    int at = int(dir.offset);
    const int end = at + int(dir.size);
    while (at < end) {
        records.append(cramfsRecord(image, at));
        at += 12 + int(records.last().nameUnits * 4);
    }
    return records;
}

inline CramfsRecord cramfsRoot(const QByteArray &image) { return cramfsRecord(image, 64); }

// util-linux's checker, inflating every block into dir; its exit code.
inline int fsckExtract(const QString &image, const QString &dir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("fsck.cramfs"), {QStringLiteral("--extract=") + dir, image});
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
