// Runs the simulator and one companion command in a network namespace of their own, for
// tests that need real network cards (veth pairs) rather than loopback addresses: no
// address of the shared table is used and no other test hears the traffic.
//
//   if (const QString why = netnamespace::unavailable(); !why.isEmpty())
//       QSKIP(qPrintable(why));
//   const auto r = netnamespace::runWithSimulator(config, "ip link add brv0 type veth ...",
//                                                 "\"$CTL\" search --wait 1500");
//   QVERIFY2(r.exitCode == 0, r.err.constData());
//
// Link Qt6::Core and depend on the devsim and brevikctl targets; DEVSIM_PATH may name the
// simulator, otherwise both are looked up beside the other programs of the build.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#ifndef DEVSIM_PATH
#define DEVSIM_PATH BREVIK_BIN_DIR "/devsim"
#endif

namespace netnamespace {

// Empty when this process may make a network namespace with veth cards; else why not.
inline QString unavailable()
{
    const QString unshare = QStandardPaths::findExecutable("unshare");
    const QString ip = QStandardPaths::findExecutable("ip");
    if (unshare.isEmpty() || ip.isEmpty())
        return QStringLiteral("needs unshare (util-linux) and ip (iproute2)");
    QProcess probe;
    probe.start(unshare, {"--net", "--", ip, "link", "add", "brvprobe", "type", "veth", "peer", "name", "brvprobe1"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("this test may not create a network namespace with its own interfaces here "
                              "(needs root or user namespaces and veth interfaces)");
    return QString();
}

struct Run {
    bool finished = false;  // false: the script was still running after a minute
    int exitCode = -1;
    QByteArray out, err;
};

// In a new network namespace: loopback up, then `cards` (shell lines that add and address
// the veth pairs), then devsim on `config` until it is ready, then `command` ($CTL names
// brevikctl), whose output is the run's; devsim ends after it. `env` adds to or, with an
// empty value, removes from the environment of all of them.
inline Run runWithSimulator(const QJsonObject &config, const QString &cards, const QString &command,
                            const QList<QPair<QString, QString>> &env = {})
{
    Run r;
    QTemporaryDir dir;
    QFile file(dir.filePath("devices.json"));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0) {
        r.err = "cannot write the simulator's configuration";
        return r;
    }
    file.close();
    const QString script = QStringLiteral("set -e\nip link set lo up\n") + cards + QStringLiteral(R"(
mkdir -p "$DIR/state"
"$DEVSIM" --config "$DIR/devices.json" --state "$DIR/state" > "$DIR/devsim.out" 2>&1 &
sim=$!
for i in $(seq 1 400); do grep -q "devsim ready" "$DIR/devsim.out" && break; sleep 0.05; done
grep -q "devsim ready" "$DIR/devsim.out"
)") + command + QStringLiteral("\nkill $sim; wait $sim || true\n");
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DEVSIM", DEVSIM_PATH);
    e.insert("CTL", BREVIK_BIN_DIR "/brevikctl");
    e.insert("DIR", dir.path());
    for (const auto &[name, value] : env) {
        if (value.isEmpty())
            e.remove(name);
        else
            e.insert(name, value);
    }
    QProcess run;
    run.setProcessEnvironment(e);
    run.start(QStandardPaths::findExecutable("unshare"), {"--net", "--", "bash", "-c", script});
    r.finished = run.waitForFinished(60000);
    if (!r.finished) {
        run.kill();
        run.waitForFinished(5000);
    }
    r.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    r.out = run.readAllStandardOutput();
    r.err = run.readAllStandardError();
    return r;
}

} // namespace netnamespace
