// Builds a large source tree (thousands of files, tens of MiB: text-like, binary and
// random content, some identical files) and times `brevikctl cramfs` and mkfs.cramfs on
// it, alternating runs so that both see the same cache state. Prints figures only.
//
//   bench_cramfs [--files N] [--runs N] [--keep DIR]
// Sizes differ by design: mkfs.cramfs compresses at zlib level 6, brevikctl at 9.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "logo/blockdeflater.h"

#include <QDirIterator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// The vocabulary mixes words, digits, punctuation and newlines so the text resembles config files.
// textContent puts a space after each token.
const char *const kWords[] = {"camera", "channel", "record", "motion", "alarm", "stream", "device", "network",
                              "storage", "disk", "frame", "video", "audio", "config", "user", "event", "time",
                              "zone", "rule", "port", "0", "1", "2", "10", "255", "=", ";", "{", "}", "\n"};

// Appends random tokens until the buffer reaches at least size, then truncates to exactly size, so
// the last token may be cut. For size 10, "camera " followed by "zone " gives 12 bytes, which are
// cut to "camera zon".
QByteArray textContent(std::mt19937 &rng, int size)
{
    QByteArray out;
    out.reserve(size);
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    while (out.size() < size) {
        out.append(kWords[word(rng)]);
        out.append(' ');
    }
    out.truncate(size);
    return out;
}

// Each byte is the low 8 bits of one rng() draw, which makes this content close to incompressible.
QByteArray randomContent(std::mt19937 &rng, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng());
    return out;
}

// Records of small integers with a few random fields, like firmware tables or bitmaps.
QByteArray binaryContent(std::mt19937 &rng, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = (i % 16 < 4) ? char(rng() & 0x0F) : char((i / 16) & 0x3F);
    return out;
}

struct Tree {
    int files = 0;
    qint64 bytes = 0;
    int duplicates = 0;
};

Tree makeTree(const QString &root, int fileCount)
{
    // The seed is fixed, so a given fileCount always produces the same tree and the same content.
    std::mt19937 rng(20240601);
    Tree tree;
    std::vector<QByteArray> written;
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> smallSize(100, 16 * 1024);
    std::uniform_int_distribution<int> largeSize(64 * 1024, 512 * 1024);
    for (int i = 0; i < fileCount; ++i) {
        // Files are spread over 40 top directories with up to 7 subdirectories each. For example,
        // i = 45 goes to d5/s3/f45.dat.
        const QString dir = QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 40).arg(i % 7);
        QDir().mkpath(dir);
        // Every 25th file is large (64–512 KiB); the rest are 100 B to 16 KiB.
        const int size = (i % 25 == 0) ? largeSize(rng) : smallSize(rng);
        QByteArray content;
        const int k = kind(rng);
        // About one draw in ten copies an earlier file's whole content. A duplicate keeps that
        // file's size, not the size drawn above. When k is 0 but nothing has been written yet, the
        // text branch runs instead.
        if (k == 0 && !written.empty()) {
            content = written[std::uniform_int_distribution<std::size_t>(0, written.size() - 1)(rng)];
            ++tree.duplicates;
        } else if (k <= 4) {
            content = textContent(rng, size);
        } else if (k <= 7) {
            content = binaryContent(rng, size);
        } else {
            content = randomContent(rng, size);
        }
        QFile f(QStringLiteral("%1/f%2.dat").arg(dir).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        // Only the first 200 contents are kept as sources for copies, which bounds the memory this
        // takes.
        if (written.size() < 200)
            written.push_back(content);
        ++tree.files;
        tree.bytes += content.size();
    }
    return tree;
}

struct Run {
    double wall = 0;
    double peakMiB = 0;  // the tool's own peak resident memory
};

// posix_spawn + wait4, so the peak memory is the one child's and not the bench's.
Run runTool(const QString &program, const QStringList &args)
{
    // argv points into argBytes, so argBytes must outlive the posix_spawnp call.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to /dev/null so the tools' output does not mix with the figures;
    // stderr stays attached.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH, which lets mkfs.cramfs and fsck.cramfs be given by bare name.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage;
    // wait4 returns the rusage of this one child. A failed wait, a signal or a nonzero exit ends
    // the whole bench.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
    return {double(timer.nsecsElapsed()) / 1e9, double(usage.ru_maxrss) / 1024.0};
}

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The compression limit: level-9 deflate of every 4 KiB block of the distinct files with
// one reused stream, in CPU seconds; divided by the cores it is the fastest any writer
// producing these blocks can be.
double deflateCpuSeconds(const QString &root)
{
    // Holds a hash of each whole file's content. A file whose hash is already present is skipped,
    // so identical copies are compressed only once.
    std::unordered_set<std::size_t> seen;
    BlockDeflater deflater;
    std::vector<std::uint8_t> out(8192);
    double cpu = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.readAll();
        if (!seen.insert(std::hash<std::string_view>()(std::string_view(content.constData(), content.size()))).second)
            continue;
        const double start = threadCpuSeconds();
        // The last block may be short: a 10000-byte file gives blocks of 4096, 4096 and 1808
        // bytes.
        for (qsizetype at = 0; at < content.size(); at += 4096)
            deflater.compress(reinterpret_cast<const std::uint8_t *>(content.constData()) + at,
                              std::size_t(std::min<qsizetype>(4096, content.size() - at)), out.data(), out.size());
        // Only the compress loop is timed, on this thread's CPU clock, so reading the file is left
        // out.
        cpu += threadCpuSeconds() - start;
    }
    return cpu;
}

// What the directory tree itself takes in the image: one record per entry.
double directoryAreaKiB(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Each entry, directories included, counts 12 bytes plus its name rounded up to a multiple
        // of 4. For example, "f12.dat" has 7 bytes, rounded to 8, for 20 bytes in total.
        bytes += 12 + ((QFile::encodeName(it.fileName()).size() + 3) & ~3);
    }
    return double(bytes) / 1024.0;
}

// Takes a copy and sorts it. For an even count it picks the upper middle: with 4 values, that is
// index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int files = 4000;
    int runs = 3;
    QString keep;
    const QStringList args = app.arguments();
    // Reads arguments in flag/value pairs. An unknown flag skips its following argument, and a
    // trailing flag with no value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    QTemporaryDir temp;
    // With --keep, the tree and both images stay in DIR after the bench ends.
    const QString work = keep.isEmpty() ? temp.path() : keep;
    const QString source = work + QStringLiteral("/tree");
    const Tree tree = makeTree(source, files);
    std::printf("tree: %d files (%d identical copies), %.1f MiB\n", tree.files, tree.duplicates,
                double(tree.bytes) / (1024.0 * 1024.0));

    const QString brevikctl = QStringLiteral(BREVIK_BIN_DIR "/brevikctl");
    const QString mkfs = QStringLiteral("mkfs.cramfs");
    const QString ours = work + QStringLiteral("/brevik.img");
    const QString theirs = work + QStringLiteral("/mkfs.img");
    std::vector<double> oursTimes, theirTimes, oursPeaks;
    // The tools alternate within each run so both see a similar page-cache state. Each run
    // overwrites the previous run's images.
    for (int r = 0; r < runs; ++r) {
        const Run o = runTool(brevikctl, {QStringLiteral("cramfs"), source, ours});
        const Run t = runTool(mkfs, {source, theirs});
        oursTimes.push_back(o.wall);
        oursPeaks.push_back(o.peakMiB);
        theirTimes.push_back(t.wall);
        std::printf("run %d: brevikctl cramfs %.3f s (peak %.1f MiB), mkfs.cramfs %.3f s (peak %.1f MiB)\n", r + 1,
                    o.wall, o.peakMiB, t.wall, t.peakMiB);
    }
    // hardware_concurrency may return 0; max turns that into 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The limit assumes the deflate CPU time is spread perfectly over all cores.
    const double limit = deflateCpuSeconds(source) / cores;
    // A fast but broken image would make the figures meaningless.
    runTool(QStringLiteral("fsck.cramfs"), {ours});
    const double a = median(oursTimes), b = median(theirTimes);
    std::printf("median wall time: brevikctl cramfs %.3f s, mkfs.cramfs %.3f s, ratio %.2f (target <= 0.50)\n", a, b,
                a / b);
    std::printf("compression limit (level-9 deflate CPU of the distinct blocks / %u cores): %.3f s; "
                "brevikctl cramfs / limit %.2f (target <= 1.50)\n",
                cores, limit, a / limit);
    const double dirKiB = directoryAreaKiB(source);
    std::printf("peak memory: brevikctl cramfs %.1f MiB (median); target <= 64 MiB + directory tree %.1f KiB = %.1f MiB\n",
                median(oursPeaks), dirKiB, 64.0 + dirKiB / 1024.0);
    std::printf("image size: brevikctl cramfs %lld bytes (zlib level 9, passes fsck.cramfs), "
                "mkfs.cramfs %lld bytes (level 6)\n",
                QFileInfo(ours).size(), QFileInfo(theirs).size());
    std::fflush(stdout);
    return 0;
}
