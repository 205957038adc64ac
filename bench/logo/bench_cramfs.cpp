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
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const char *const kWords[] = {"camera", "channel", "record", "motion", "alarm", "stream", "device", "network",
                              "storage", "disk", "frame", "video", "audio", "config", "user", "event", "time",
                              "zone", "rule", "port", "0", "1", "2", "10", "255", "=", ";", "{", "}", "\n"};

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
    std::mt19937 rng(20240601);
    Tree tree;
    std::vector<QByteArray> written;
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> smallSize(100, 16 * 1024);
    std::uniform_int_distribution<int> largeSize(64 * 1024, 512 * 1024);
    for (int i = 0; i < fileCount; ++i) {
        const QString dir = QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 40).arg(i % 7);
        QDir().mkpath(dir);
        const int size = (i % 25 == 0) ? largeSize(rng) : smallSize(rng);
        QByteArray content;
        const int k = kind(rng);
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
        if (written.size() < 200)
            written.push_back(content);
        ++tree.files;
        tree.bytes += content.size();
    }
    return tree;
}

double runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(program), p.exitCode());
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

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
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    QTemporaryDir temp;
    const QString work = keep.isEmpty() ? temp.path() : keep;
    const QString source = work + QStringLiteral("/tree");
    const Tree tree = makeTree(source, files);
    std::printf("tree: %d files (%d identical copies), %.1f MiB\n", tree.files, tree.duplicates,
                double(tree.bytes) / (1024.0 * 1024.0));

    const QString brevikctl = QStringLiteral(BREVIK_BIN_DIR "/brevikctl");
    const QString mkfs = QStringLiteral("mkfs.cramfs");
    const QString ours = work + QStringLiteral("/brevik.img");
    const QString theirs = work + QStringLiteral("/mkfs.img");
    std::vector<double> oursTimes, theirTimes;
    for (int r = 0; r < runs; ++r) {
        oursTimes.push_back(runTool(brevikctl, {QStringLiteral("cramfs"), source, ours}));
        theirTimes.push_back(runTool(mkfs, {source, theirs}));
        std::printf("run %d: brevikctl cramfs %.3f s, mkfs.cramfs %.3f s\n", r + 1, oursTimes.back(),
                    theirTimes.back());
    }
    // A fast but broken image would make the figures meaningless.
    runTool(QStringLiteral("fsck.cramfs"), {ours});
    const double a = median(oursTimes), b = median(theirTimes);
    std::printf("median wall time: brevikctl cramfs %.3f s, mkfs.cramfs %.3f s, ratio %.2f (target <= 0.50)\n", a, b,
                a / b);
    std::printf("image size: brevikctl cramfs %lld bytes (zlib level 9, passes fsck.cramfs), "
                "mkfs.cramfs %lld bytes (level 6)\n",
                QFileInfo(ours).size(), QFileInfo(theirs).size());
    std::fflush(stdout);
    return 0;
}
