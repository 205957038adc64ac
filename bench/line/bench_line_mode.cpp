// Line mode under a production line's pace: DEVICES simulated devices plugged in at random
// moments over SPREAD_S seconds, each burning BURN_MS, worked by brevikctl upgrade --watch.
// For each device, the delay from its plug-in to its upgrade's start (both by the
// simulator's clock) is set against what line mode promises: the next search within
// --every seconds, plus the search's own wait.
//   bench_line_mode [DEVICES=200] [SPREAD_S=60] [BURN_MS=1000] [EVERY_S=3] [WAIT_MS=1000]
#include "common/devsimfixture.h"
#include "common/packagemaker.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int devices = std::clamp(a.value(1, "200").toInt(), 1, 250);
    const int spreadS = std::max(1, a.value(2, "60").toInt());
    const int burnMs = std::max(0, a.value(3, "1000").toInt());
    const int everyS = std::max(1, a.value(4, "3").toInt());
    const int waitMs = std::max(100, a.value(5, "1000").toInt());

    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }

    QTemporaryDir tmp;
    const QString package = tmp.filePath("fw.bin");
    if (!packagemaker::writeZip(package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                          {"romfs.img", packagemaker::pseudoRandom(256 * 1024, 9)}})) {
        std::fprintf(stderr, "cannot write the package\n");
        return 1;
    }
    QJsonArray config;
    for (int i = 1; i <= devices; ++i) {
        QJsonObject d = DevSimFixture::device(QStringLiteral("line%1").arg(i), QStringLiteral("127.0.218.%1").arg(i));
        d["plugged"] = false;
        d["burnMs"] = burnMs;
        config << d;
    }
    DevSimFixture sim;
    sim.useControlFile();
    if (!sim.start(config)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }

    QProcess line;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BREVIK_APP_DIR", tmp.path());
    env.insert("BREVIK_BROADCAST", "127.255.255.255");
    line.setProcessEnvironment(env);
    line.start(QStringLiteral(BREVIKCTL_PATH),
               {"upgrade", "--file", package, "--watch", "--every", QString::number(everyS), "--wait",
                QString::number(waitMs), "--json"});
    if (!line.waitForStarted(10000)) {
        std::fprintf(stderr, "brevikctl did not start\n");
        return 1;
    }

    // Random moments over the spread, in order; a bench may pace itself by the clock.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> at(0, spreadS * 1000);
    std::vector<std::pair<int, int>> plan;
    for (int i = 1; i <= devices; ++i)
        plan.push_back({at(rng), i});
    std::sort(plan.begin(), plan.end());
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    for (const auto &[ms, i] : plan) {
        // Reading meanwhile: a full pipe would hold the companion up, not its line mode.
        for (qint64 ahead = ms - clock.elapsed(); ahead > 0; ahead = ms - clock.elapsed()) {
            line.waitForReadyRead(int(ahead));
            out += line.readAllStandardOutput();
        }
        if (!sim.control({QStringLiteral("plug line%1").arg(i)})) {
            std::fprintf(stderr, "devsim did not take the control line\n");
            return 1;
        }
    }

    // Every device's line, then the stop.
    while (out.count('\n') < devices && line.state() == QProcess::Running && clock.elapsed() < (spreadS + 300) * 1000LL) {
        line.waitForReadyRead(200);
        out += line.readAllStandardOutput();
    }
    ::kill(pid_t(line.processId()), SIGTERM);
    line.waitForFinished(60000);
    out += line.readAllStandardOutput();
    if (!qEnvironmentVariableIsEmpty("BENCH_LINE_OUTPUT")) {
        QFile keep(qEnvironmentVariable("BENCH_LINE_OUTPUT"));
        if (keep.open(QIODevice::WriteOnly))
            keep.write(out);
    }

    std::vector<double> delays;
    int unstarted = 0, failed = 0;
    for (int i = 1; i <= devices; ++i) {
        const QJsonObject s = sim.state(QStringLiteral("line%1").arg(i));
        const QJsonArray upgrades = s["upgrades"].toArray();
        const QJsonArray plugs = s["plugTimes"].toArray();
        if (upgrades.isEmpty() || plugs.isEmpty()) {
            ++unstarted;
            continue;
        }
        if (upgrades[0].toObject()["status"].toString() != "success")
            ++failed;
        delays.push_back(upgrades[0].toObject()["start"].toDouble() - plugs[0].toDouble());
    }
    std::sort(delays.begin(), delays.end());
    const double bound = everyS * 1000.0 + waitMs;
    const double worst = delays.empty() ? 0 : delays.back();
    const double median = delays.empty() ? 0 : delays[delays.size() / 2];
    std::printf("bench_line_mode: %d devices over %d s, %d ms burn, --every %d, --wait %d ms (load %.1f at start)\n",
                devices, spreadS, burnMs, everyS, waitMs, load);
    std::printf("  started %zu, never started %d, failed %d, summary line: %s\n", delays.size(), unstarted, failed,
                out.trimmed().split('\n').last().constData());
    std::printf("  delay plug-in to upgrade start: median %.0f ms, worst %.0f ms\n", median, worst);
    std::printf("  bound --every + search wait: %.0f ms; worst / bound %.2f\n", bound, worst / bound);
    return 0;
}
