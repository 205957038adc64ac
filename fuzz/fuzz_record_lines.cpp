// A queue file as an upload run reads it, a line at a time with a small bound on a line:
// any bytes give lines that put back together make the file, every line held is within the
// bound and every line passed over is beyond it.
#include "oem/recordfiles.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString scratchFile()
{
    static const QString path = [] {
        char name[] = "/tmp/fuzz-record-lines-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::atexit([] { QFile::remove(scratchFile()); });
        return QFile::decodeName(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    constexpr qint64 kBound = 64;
    RecordFiles::LineReader reader(kBound);
    if (!reader.open(scratchFile()) || reader.size() != bytes.size())
        __builtin_trap();
    qint64 at = 0;
    for (RecordFiles::LineReader::Result r; (r = reader.next()) != RecordFiles::LineReader::End;) {
        if (r == RecordFiles::LineReader::Failed || reader.lineStart != at)
            __builtin_trap();
        const QByteArray whole = bytes.mid(reader.lineStart, reader.lineLength);
        if (whole.contains('\n'))
            __builtin_trap();
        if (r == RecordFiles::LineReader::Line && (reader.lineLength > kBound || reader.line != whole))
            __builtin_trap();
        if (r == RecordFiles::LineReader::TooLong && (reader.lineLength <= kBound || !reader.line.isEmpty()))
            __builtin_trap();
        const qint64 after = reader.lineStart + reader.lineLength;
        if (reader.lineEnd != (after < bytes.size() ? after + 1 : after) ||
            (after < bytes.size() && bytes[after] != '\n'))
            __builtin_trap();
        at = reader.lineEnd;
    }
    if (at != bytes.size())
        __builtin_trap();
    return 0;
}
