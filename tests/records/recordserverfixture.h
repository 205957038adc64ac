// Starts the record server for one test: throw-away certificates (scripts/make-test-certs.sh)
// and the process itself on an address of the test's own range.
//
//   RecordServerFixture server;
//   QVERIFY2(server.start("127.0.121.1", "accept"), qPrintable(server.error()));
//   ... upload to server.host():server.port() trusting server.caFile() ...
//   QCOMPARE(server.requests().size(), 4);
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#ifndef RECORDSERVER_PATH
// Defining RECORDSERVER_PATH before the include points the fixture at another server binary.
#define RECORDSERVER_PATH BREVIK_BIN_DIR "/recordserver"
#endif

// Owns a temporary dir holding the certificates, the records and the requests, plus the server
// process. start() may be called again to restart with another mode; the certificates are kept,
// and both logs are cleared.
class RecordServerFixture {
public:
    ~RecordServerFixture() { stop(); }

    // Certificates for every address the test uses; made once per fixture.
    bool makeCertificates(const QString &subjectAltNames)
    {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral(BREVIK_SOURCE_DIR "/scripts/make-test-certs.sh"),
                                       m_dir.filePath(QStringLiteral("certs")), subjectAltNames});
        // A timeout or a nonzero exit fails, with the script's standard error as the message.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return fail("make-test-certs.sh failed: " + QString::fromLocal8Bit(p.readAllStandardError()));
        m_certsMade = true;
        return true;
    }

    // mode: accept, refuse-every, ret-text, headers-only, close, silent, no-tls. `certificate` is
    // "server" or "other" (made out to another host).
    bool start(const QString &address, const QString &mode, const QStringList &extra = {},
               const QString &certificate = QStringLiteral("server"))
    {
        stop();
        // Certificates are made here only if makeCertificates was not called. Later starts on
        // another address reuse the first set.
        if (!m_certsMade && !makeCertificates(QStringLiteral("IP:") + address))
            return false;
        m_host = address;
        // Clearing both files makes requests() and records() count this server run only.
        QFile::remove(recordsPath());
        QFile::remove(requestsPath());
        const QString certs = m_dir.filePath(QStringLiteral("certs/"));
        m_process.setProgram(QStringLiteral(RECORDSERVER_PATH));
        // Port 0 lets the server pick a free port, which it reports on its ready line.
        m_process.setArguments(QStringList{"--listen", address, "--port", "0", "--cert", certs + certificate + ".pem",
                                           "--key", certs + certificate + ".key", "--records", recordsPath(),
                                           "--requests", requestsPath(), "--mode", mode, "--exit-with-parent"} +
                               extra);
        // The server's standard error goes straight to the test's. Standard output is kept so the
        // ready line can be read.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return fail("recordserver did not start: " + m_process.errorString());
        QElapsedTimer t;
        t.start();
        QByteArray out;
        // Polls in waits of up to 100 ms, for at most 15 s, and stops early if the server exits.
        while (t.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
            const qsizetype at = out.indexOf("recordserver ready ");
            // Waits for the newline so the port number is complete before it is parsed.
            if (at >= 0 && out.indexOf('\n', at) > at) {
                // 19 is the length of "recordserver ready ". For example, "recordserver ready
                // 43121\n" yields 43121.
                m_port = out.mid(at + 19, out.indexOf('\n', at) - at - 19).trimmed().toInt();
                // A non-numeric port parses as 0 and fails, quoting everything read so far.
                return m_port > 0 || fail("bad ready line: " + QString::fromLatin1(out));
            }
        }
        return fail("recordserver not ready: " + QString::fromLatin1(out));
    }

    void stop()
    {
        // Stops with a kill, not a graceful stop, and waits up to 5 s for the exit.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString host() const { return m_host; }
    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("certs/ca.pem")); }
    QString recordsPath() const { return m_dir.filePath(QStringLiteral("records.jsonl")); }
    QString requestsPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }
    QString error() const { return m_error; }

    // Every request the server has answered (or dropped), in order.
    QList<QJsonObject> requests() const { return readLines(requestsPath()); }
    QList<QJsonObject> records() const { return readLines(recordsPath()); }

private:
    // One JSON object per non-empty line. A line that is not valid JSON still counts, as an empty
    // object; a missing file gives an empty list.
    static QList<QJsonObject> readLines(const QString &path)
    {
        QList<QJsonObject> list;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        return list;
    }
    // Records the message and returns false, so callers can write return fail(...).
    bool fail(const QString &e)
    {
        m_error = e;
        return false;
    }

    // Removed with its contents when the fixture is destroyed, after the destructor has stopped
    // the server.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_host;
    int m_port = 0;
    QString m_error;
    bool m_certsMade = false;
};
