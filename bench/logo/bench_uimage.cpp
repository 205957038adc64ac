// Times addUImageHeader on the largest data file an image can hold against plainly
// reading the same file and computing its CRC, and shows that the writer's memory does not
// follow the file's size. Prints figures only.
//
//   bench_uimage [--runs N]
#include "logo/uimage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

long peakRssKiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: read the file in 1 MiB slices and run the CRC over it.
double readAndCrc(const QString &path)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        crc = crc32(crc, buffer.data(), uInt(n));
    ::close(fd);
    if (crc == 1)
        std::printf(" ");  // keeps the loop from being optimised away
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--runs")));
    if (at > 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data")), image = dir.filePath(QStringLiteral("image"));
    {
        std::mt19937 rng(7);
        std::vector<char> bytes(static_cast<std::size_t>(kMaxUImageData));
        for (char &b : bytes)
            b = char(rng());
        QFile f(data);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(data));
            return 1;
        }
    }
    const long rssBefore = peakRssKiB();

    // Each run times the header writer twice: once replacing the previous run's image, as a
    // package build does, and once into a path freed beforehand (outside the timing).
    std::vector<double> replacing, fresh, reference;
    auto timeWrap = [&](std::vector<double> &into) {
        QElapsedTimer t;
        t.start();
        const bool ok = addUImageHeader(data, image, 0x349E0000, 0x34A00000) == 0;
        into.push_back(t.nsecsElapsed() / 1e9);
        return ok;
    };
    for (int i = 0; i < runs; ++i) {
        reference.push_back(readAndCrc(data));
        QFile::remove(image);
        if (!timeWrap(fresh) || !timeWrap(replacing)) {
            std::fprintf(stderr, "addUImageHeader failed\n");
            return 1;
        }
    }
    const double r = median(reference), h = median(replacing), n = median(fresh);
    std::printf("data file                   %lld bytes, %d runs (medians)\n", (long long)kMaxUImageData, runs);
    std::printf("read + CRC                  %.3f s\n", r);
    std::printf("addUImageHeader, replacing  %.3f s   ratio %.2f (target <= 2.00)\n", h, h / r);
    std::printf("addUImageHeader, new file   %.3f s   ratio %.2f (target <= 2.00)\n", n, n / r);
    std::printf("peak memory growth          %ld KiB while wrapping (file %lld KiB)\n",
                peakRssKiB() - rssBefore, (long long)kMaxUImageData / 1024);
    return 0;
}
