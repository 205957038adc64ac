// `brevikctl logo` burning one boot logo into many simulated recorders of one hardware kind
// (squashfs logo area), against the search and the burn that every batch waits for anyway.
// One recorder alone is run first: search, one build, one upload and one burn.
//   bench_logo_batch [DEVICES=64] [BURN_MS=1000] [SEARCH_MS=1500] [BREVIKCTL=the build's]
// Recorders are on 127.0.190.1 and up (127.0.191.x past 200).
#include "common/devsimfixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace {

struct Run {
    double seconds = 0;
    int exitCode = -1;
    int succeeded = 0;
};

Run runLogo(const QString &brevikctl, const QString &appDir, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVIK_APP_DIR"), appDir);
    p.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    p.start(brevikctl, args);
    Run r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    r.succeeded = int(out.count(QStringLiteral("\tUpgrade Success\n")));
    if (r.exitCode != 0)
        std::fprintf(stderr, "%s%s", qPrintable(out), p.readAllStandardError().constData());
    return r;
}

QString address(int i)
{
    return QStringLiteral("127.0.%1.%2").arg(190 + i / 200).arg(1 + i % 200);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int devices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const int burnMs = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int searchMs = argc > 3 ? std::atoi(argv[3]) : 1500;
    const QString brevikctl = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(BREVIK_BIN_DIR "/brevikctl");
    // The simulator rewrites its state files at every upload; on a disk file system each
    // rename waits for a flush, which would be measured as the batch's time.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");

    QTemporaryDir appDir;
    QByteArray jpeg;
    {
        QImage image(704, 576, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / image.width(), y * 255 / image.height(), 96));
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 85);  // well below the 120 KiB a boot logo may have
    }
    const QString boot = appDir.filePath("boot.jpg");
    {
        QFile f(boot);
        if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(boot));
            return 1;
        }
    }

    QJsonArray list;
    for (int i = 0; i < devices; ++i) {
        QJsonObject d = DevSimFixture::device(QStringLiteral("r%1").arg(i), address(i));
        d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
        d["hardware"] = "HI3536-NVR";
        d["logoFs"] = "squashfs";
        d["burnMs"] = burnMs;
        // Counted, not unpacked: the simulator's own unsquashfs runs are not the batch's time.
        d["keepUploads"] = false;
        list.append(d);
    }
    DevSimFixture sim;
    if (!sim.start(list, 60000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }

    const QStringList common{"logo", "--boot", boot, "--password", "pw", "--wait", QString::number(searchMs)};
    const Run alone = runLogo(brevikctl, appDir.path(), QStringList(common) << "--only" << address(0));
    const Run batch = runLogo(brevikctl, appDir.path(), common);

    const double reference = (searchMs + burnMs) / 1000.0;
    const double target = reference + 1.0;
    std::printf("recorders                  %d, %d burnt\n", devices, batch.succeeded);
    std::printf("search + burn (reference)  %.2f s (%d ms + %d ms)\n", reference, searchMs, burnMs);
    std::printf("one recorder alone         %.2f s\n", alone.seconds);
    std::printf("batch                      %.2f s\n", batch.seconds);
    std::printf("batch / (search + burn)    %.2f (target <= search + burn + 1 s: %.2f s, %s)\n",
                batch.seconds / reference, target, batch.seconds <= target ? "met" : "missed");
    return batch.exitCode == 0 && alone.exitCode == 0 && batch.succeeded == devices ? 0 : 1;
}
