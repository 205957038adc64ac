// Where files go, by layout: in place beside a build's executable, in the user's data
// folder for an installed program (even one its user could write beside), or wherever
// BREVIK_APP_DIR says.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#define PROBE_PATH BREVIK_TEST_DIR "/appdirprobe"

class TestAppDir : public QObject
{
    Q_OBJECT

    // Copies the probe to dir/bin (plus the given data folders) and runs it.
    static QStringList probe(const QString &root, const QStringList &skinDirs, const QString &appDirOverride)
    {
        QDir().mkpath(root + "/bin");
        for (const QString &d : skinDirs)
            QDir().mkpath(root + '/' + d + "/skin");
        const QString exe = root + "/bin/appdirprobe";
        QFile::remove(exe);
        if (!QFile::copy(QStringLiteral(PROBE_PATH), exe))
            return {};
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", root + "/home/data");
        env.remove("BREVIK_APP_DIR");
        if (!appDirOverride.isEmpty())
            env.insert("BREVIK_APP_DIR", appDirOverride);
        p.setProcessEnvironment(env);
        p.start(exe, {});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void layouts_data()
    {
        QTest::addColumn<QStringList>("skinDirs");
        QTest::addColumn<QString>("appDirOverride");  // relative to the root
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("dataDir");
        QTest::newRow("build folder") << QStringList{"bin"} << "" << "bin" << "bin";
        QTest::newRow("installed") << QStringList{"share/brevik"} << "" << "home/data/brevik" << "share/brevik";
        QTest::newRow("installed, overridden") << QStringList{"share/brevik"} << "work" << "work" << "share/brevik";
        QTest::newRow("no data anywhere") << QStringList{} << "" << "bin" << "bin";
    }
    void layouts()
    {
        QFETCH(QStringList, skinDirs);
        QFETCH(QString, appDirOverride);
        QFETCH(QString, appDir);
        QFETCH(QString, dataDir);
        QTemporaryDir tmp;
        const QString root = QFileInfo(tmp.path()).canonicalFilePath();
        const QStringList out = probe(root, skinDirs, appDirOverride.isEmpty() ? QString() : root + '/' + appDirOverride);
        QCOMPARE(out, QStringList({root + '/' + appDir, root + '/' + dataDir}));
        if (appDirOverride.isEmpty())
            QVERIFY(QFileInfo(root + QLatin1Char('/') + appDir).isDir());  // created on first use
    }
};

QTEST_GUILESS_MAIN(TestAppDir)
#include "tst_appdir.moc"
