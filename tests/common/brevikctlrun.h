// Runs the companion as the tests do: its own application folder, the loopback broadcast,
// extra variables, and a bound after which the run counts as failed (exit -1).
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>

struct CtlRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline CtlRun runBrevikctl(const QStringList &args, const QString &appDir,
                           const QProcessEnvironment &extra = QProcessEnvironment(), int boundMs = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVIK_APP_DIR"), appDir);
    env.insert(QStringLiteral("BREVIK_BROADCAST"), QStringLiteral("127.255.255.255"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BREVIK_BIN_DIR "/brevikctl"), args);
    CtlRun r;
    if (!p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A report's (or --json document's) devices by address.
inline QMap<QString, QJsonObject> devicesByIp(const QJsonObject &report)
{
    QMap<QString, QJsonObject> byIp;
    for (const QJsonValue &v : report["devices"].toArray())
        byIp[v.toObject()["ip"].toString()] = v.toObject();
    return byIp;
}

// The JSON object of a file; empty when it cannot be read.
inline QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}
