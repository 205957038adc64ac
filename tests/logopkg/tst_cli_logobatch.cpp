// brevikctl logo against simulated recorders: burning with each device's own app-link
// file, failures that do not stop the batch, the report, and --programs.
#include "common/brevikctlrun.h"
#include "common/jpegpicture.h"
#include "common/devsimfixture.h"
#include "logo/logopackage.h"

#include <QProcess>
#include <QTest>

namespace {


using Run = CtlRun;

Run brevikctl(const QStringList &args, const QString &appDir)
{
    return runBrevikctl(args, appDir);
}

// Recorders live at 127.0.133.x, with an admin account using password pw and a burnMs of 200. Keys
// in extra override the defaults.
QJsonObject recorder(const QString &name, int last, const QJsonObject &extra = {})
{
    QJsonObject d = DevSimFixture::device(name, QStringLiteral("127.0.133.%1").arg(last));
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
    d["burnMs"] = 200;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

QString ip(int last)
{
    return QStringLiteral("127.0.133.%1").arg(last);
}

} // namespace

class TestCliLogoBatch : public QObject
{
    Q_OBJECT

    DevSimFixture m_sim;
    QTemporaryDir m_app;
    QString m_boot;
    QByteArray m_bootBytes;

    // Builds a logo run with the shared boot picture and password, limited to the given last
    // address octets joined by commas.
    QStringList logo(const QList<int> &lasts) const
    {
        QStringList only;
        for (int last : lasts)
            only << ip(last);
        return {"logo", "--boot", m_boot, "--password", "pw", "--wait", "1500", "--only", only.join(',')};
    }

private slots:
    void initTestCase()
    {
        m_bootBytes = jpegPicture(200, 100, Qt::darkRed);
        QVERIFY(!m_bootBytes.isEmpty());
        m_boot = m_app.filePath("boot.jpg");
        QVERIFY(writeFileBytes(m_boot, m_bootBytes));
        // c1 is built on 2020-01-13 and old on 2020-01-12. s1 uses squashfs for its logo. c1 and
        // s1 report appLinkIos and noios does not. small's logo area spans 256 bytes (0x1000 to
        // 0x1100), and silent61 never answers getconfig.61.
        QVERIFY2(m_sim.start({recorder("c1", 1, {{"hardware", "HWC1"}, {"buildDate", "2020-01-13"}, {"appLinkIos", true}}),
                              recorder("s1", 2, {{"hardware", "HWS1"}, {"logoFs", "squashfs"}, {"appLinkIos", true}}),
                              recorder("old", 3, {{"hardware", "HWO"}, {"buildDate", "2020-01-12"}}),
                              recorder("noios", 4, {{"hardware", "HWN"}}),
                              recorder("small", 5, {{"logoStart", "0x1000"}, {"logoEnd", "0x1100"}}),
                              recorder("silent61", 6, {{"faults", QJsonObject{{"silent", QJsonArray{"getconfig.61"}}}}})}),
                 qPrintable(m_sim.error()));
    }

    void burnsWithEachDevicesOwnLinks()
    {
        const QString report = m_app.filePath("report.json");
        const Run r = brevikctl(logo({1, 2, 3, 4}) << "--android" << "A" << "--ios" << "I" << "--report" << report,
                                m_app.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        for (int last : {1, 2, 3, 4})
            QVERIFY2(r.out.contains(ip(last) + "\tUpgrade Success\n"), qPrintable(r.out));
        QVERIFY(r.out.contains("ADDRESS"));

        // Each recorder receives the boot picture unchanged as logo/h264dvr.jpg.
        for (const char *name : {"c1", "s1", "old", "noios"})
            QCOMPARE(fileBytes(m_sim.deviceDir(name) + "/logo/h264dvr.jpg"), m_bootBytes);
        const QString prefix = "https://apps.apple.com/app/";
        auto links = [&](const char *name) { return fileBytes(m_sim.deviceDir(name) + "/logo/" + kAppLinkFileName); };
        // The third field follows each device's appLinkIos. Only the device built before
        // 2020-01-13 gets no app-link file at all.
        QCOMPARE(links("c1"), appLinkFileText({"A", "I", true, prefix}));
        QCOMPARE(links("s1"), appLinkFileText({"A", "I", true, prefix}));
        QCOMPARE(links("noios"), appLinkFileText({"A", "I", false, prefix}));  // no "IOSLink"
        QVERIFY(!QFile::exists(m_sim.deviceDir("old") + "/logo/" + kAppLinkFileName));  // built before 20200113

        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray devices = QJsonDocument::fromJson(f.readAll()).object()["devices"].toArray();
        QCOMPARE(devices.size(), 4);
        for (const QJsonValue &d : devices) {
            QVERIFY(d.toObject()["success"].toBool());
            const QString address = d.toObject()["ip"].toString();
            const QString mac = QStringLiteral("02:00:7f:00:85:%1").arg(address.section('.', 3).toInt(), 2, 16, QChar('0'));
            QCOMPARE(d.toObject()["mac"].toString(), mac);
            // The printed table left-aligns the address in 15 columns, then two spaces, then the
            // MAC.
            QVERIFY2(r.out.contains(QString("%1  %2").arg(address, -15).arg(mac).toUtf8()), qPrintable(r.out));
        }
    }

    void failuresDoNotStopTheBatch()
    {
        // Devices 5 and 6 fail first, yet device 1 is still served. Any failure makes the exit
        // code 1.
        const Run r = brevikctl(logo({5, 6, 1}), m_app.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(ip(5) + "\tMake Program Failed\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains(ip(6) + "\tGet Upgrade information failed,ErrorCode:"), qPrintable(r.out));
        QVERIFY(r.out.contains(ip(1) + "\tUpgrade Success\n"));
        // small fails while making its program, so nothing is ever uploaded to it.
        QCOMPARE(m_sim.state("small")["upgrades"].toArray().size(), 0);
    }

    void programsGoIntoTheDirectory()
    {
        const QString dir = m_app.filePath("programs");
        const Run r = brevikctl(logo({1, 2}) << "--programs" << dir, m_app.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        // Each program is named hardware_version_date_Logo.bin and its path is printed one per
        // line.
        const QStringList expected{dir + "/HWC1_V1.0.0.TEST_2020-01-13_Logo.bin", dir + "/HWS1_V1.0.0.TEST_2021-03-04_Logo.bin"};
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), expected);
        QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name),
                 QStringList({"HWC1_V1.0.0.TEST_2020-01-13_Logo.bin", "HWS1_V1.0.0.TEST_2021-03-04_Logo.bin"}));
        const Run inspect = brevikctl({"inspect", expected[1]}, m_app.path());
        QCOMPARE(inspect.exitCode, 0);
        // The program built for s1 carries squashfs, its own logo file system.
        QVERIFY(inspect.out.contains("file system: squashfs"));
    }

    void refusals()
    {
        // Leaving out --boot is a usage error with exit code 2. An unreadable boot picture exits
        // with 1 and prints the boot-logo refusal on stderr.
        QCOMPARE(brevikctl({"logo", "--password", "pw"}, m_app.path()).exitCode, 2);
        const Run bad = brevikctl({"logo", "--boot", m_app.filePath("missing.jpg"), "--wait", "200"}, m_app.path());
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(bad.err, QStringLiteral("Boot logo is abnormal\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliLogoBatch)
#include "tst_cli_logobatch.moc"
