// One package per distinct content in a logo batch: recorders whose packages would be the
// same share one build and get the bytes a build for each alone gives; every difference
// that reaches the package's bytes gets a package of its own, also when another package
// of the same file name was built in between.
#include "common/brevikctlrun.h"
#include "common/jpegpicture.h"
#include "common/devsimfixture.h"

#include <QTest>

#include <map>

namespace {

QString ip(int last)
{
    return QStringLiteral("127.0.192.%1").arg(last);
}

QByteArray unzip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// A package's bytes without the one field a build takes from the clock: the image
// header's time (and so the header's own CRC). The squashfs tool's times are fixed by
// SOURCE_DATE_EPOCH in the companion's environment.
QByteArray packageBytes(const QString &package)
{
    QByteArray image = unzip({"-p", package, "logo-x.cramfs.img"});
    if (image.size() < 64)
        return QByteArray();
    image.replace(4, 8, QByteArray(8, '\0'));
    return unzip({"-Z1", package}) + '\n' + unzip({"-p", package, "InstallDesc"}) + '\n' + image;
}

struct Recorder {
    const char *name;
    int last;
    QJsonObject extra;
    const char *group;  // recorders of one group get the same package
};

const std::vector<Recorder> &recorders()
{
    static const std::vector<Recorder> list{
        {"a1", 1, {{"appLinkIos", true}}, "A"},
        {"noios", 2, {}, "no iOS link"},
        {"a2", 3, {{"appLinkIos", true}}, "A"},
        {"squash", 4, {{"appLinkIos", true}, {"logoFs", "squashfs"}}, "squashfs"},
        {"vendor", 5, {{"appLinkIos", true}, {"vendor", "Other"}}, "vendor"},
        {"area", 6, {{"appLinkIos", true}, {"logoStart", "0x34000000"}, {"logoEnd", "0x34100000"}}, "area"},
        {"old", 7, {{"appLinkIos", true}, {"buildDate", "2020-01-12"}}, "no link file"},
        {"hwb", 8, {{"appLinkIos", true}, {"hardware", "HWB"}}, "hardware"},
        {"a3", 9, {{"appLinkIos", true}, {"version", "V2.0"}}, "A"},
    };
    return list;
}

} // namespace

class TestLogoBatchShared : public QObject
{
    Q_OBJECT

    DevSimFixture m_sim;
    QTemporaryDir m_app;
    QString m_boot;
    QProcessEnvironment m_env;

    CtlRun logo(const QList<int> &lasts, const QStringList &extra = {})
    {
        QStringList only;
        for (int last : lasts)
            only << ip(last);
        return runBrevikctl(QStringList{"logo", "--boot", m_boot, "--password", "pw", "--android", "A", "--ios", "I",
                                        "--wait", "1000", "--only", only.join(',')}
                                << extra,
                            m_app.path(), m_env);
    }

    // The package a recorder gets when it is built alone.
    QByteArray builtAlone(const Recorder &r)
    {
        const QString dir = m_app.filePath(QStringLiteral("alone-%1").arg(r.name));
        const CtlRun run = logo({r.last}, {"--programs", dir});
        if (run.exitCode != 0)
            qWarning().noquote() << run.out << run.err;
        return packageBytes(run.out.trimmed());
    }

private slots:
    void initTestCase()
    {
        m_boot = m_app.filePath("boot.jpg");
        QVERIFY(writeJpegPicture(m_boot, 200, 100, Qt::darkCyan));
        m_env.insert("SOURCE_DATE_EPOCH", "1600000000");

        QJsonArray list;
        for (const Recorder &r : recorders()) {
            QJsonObject d = DevSimFixture::device(r.name, ip(r.last));
            d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
            d["hardware"] = "HWA";
            d["burnMs"] = 100;
            for (auto it = r.extra.begin(); it != r.extra.end(); ++it)
                d[it.key()] = it.value();
            list.append(d);
        }
        QVERIFY2(m_sim.start(list), qPrintable(m_sim.error()));
    }

    void burntPackagesAreSharedByContentOnly()
    {
        QList<int> all;
        for (const Recorder &r : recorders())
            all << r.last;
        const CtlRun run = logo(all);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

        std::map<QString, QByteArray> exactByGroup;  // the uploaded bytes, whole
        std::map<QString, QByteArray> byGroup;       // without the image header's time
        for (const Recorder &r : recorders()) {
            const QJsonArray upgrades = m_sim.state(r.name)["upgrades"].toArray();
            QCOMPARE(upgrades.size(), 1);
            const QJsonObject upload = upgrades[0].toObject();
            // The device sees the name a package of its own would have had.
            QCOMPARE(upload["fileName"].toString(), QString(r.extra.contains("hardware") ? "HWB_Logo.bin" : "HWA_Logo.bin"));
            const QByteArray exact = fileBytes(upload["path"].toString());
            QVERIFY(!exact.isEmpty());
            const QByteArray bytes = packageBytes(upload["path"].toString());
            QVERIFY(!bytes.isEmpty());
            if (exactByGroup.count(r.group)) {
                QVERIFY2(exactByGroup[r.group] == exact, r.name);
                continue;
            }
            for (const auto &[group, other] : byGroup)
                QVERIFY2(other != bytes, qPrintable(QStringLiteral("%1 got the package of %2").arg(r.name, group)));
            exactByGroup[r.group] = exact;
            byGroup[r.group] = bytes;
            QVERIFY2(builtAlone(r) == bytes, r.name);
        }
        QCOMPARE(byGroup.size(), size_t(7));
    }

    void programsKeepAFilePerDeviceName()
    {
        // a1, noios and a2 share a file name with two contents between them; a3 has its own
        // name for a1's content.
        const QString dir = m_app.filePath("programs");
        const CtlRun run = logo({1, 2, 3, 9}, {"--programs", dir});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const QString shared = dir + "/HWA_V1.0.0.TEST_2021-03-04_Logo.bin";
        const QString own = dir + "/HWA_V2.0_2021-03-04_Logo.bin";
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), QStringList({shared, shared, shared, own}));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"HWA_V1.0.0.TEST_2021-03-04_Logo.bin", "HWA_V2.0_2021-03-04_Logo.bin"}));
        // The name holds what its last device got, as if each had been built in turn.
        QCOMPARE(fileBytes(shared), fileBytes(own));
        QCOMPARE(packageBytes(own), builtAlone(recorders()[0]));
        QVERIFY(packageBytes(own) != builtAlone(recorders()[1]));
    }
};

QTEST_GUILESS_MAIN(TestLogoBatchShared)
#include "tst_logobatch_shared.moc"
