// The upgrade tab's "Folder…" flow over simulated devices of three hardware kinds: what the
// folder holds is shown before any device is touched, each row gets the package of its own
// hardware, the row no package names ends with its text, and a folder with two packages for
// one hardware is refused at the press.
#include "common/devsimfixture.h"
#include "common/dialogdriver.h"
#include "common/packagemaker.h"
#include "device/devicestore.h"
#include "upgrade/folderchoice.h"
#include "upgrade/upgradeengine.h"
#include "upgrade/upgradewidget.h"
#include "tabs/tabdriver.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Builds a simulated device from the fixture's defaults. It adds the hardware kind that packages
// are matched against, and a 200 ms burn so that each upgrade ends quickly.
QJsonObject device(const QString &name, const QString &ip, const QString &hardware)
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["hardware"] = hardware;
    d["burnMs"] = 200;
    return d;
}

// Chooses `folder` in the dialog the Folder… button opens.
void chooseFolder(UpgradeWidget &tab, const QString &folder)
{
    // The dialog is modal, so its handler is registered before the click. The handler types the
    // folder into the dialog's file-name field and accepts, so the click returns with the folder
    // already chosen.
    onNextDialog<QFileDialog>([folder](QFileDialog *d) {
        d->findChild<QLineEdit *>("fileNameEdit")->setText(folder);
        QMetaObject::invokeMethod(d, "accept");
    });
    tab.findChild<QPushButton *>("folderBtn")->click();
}

// Presses Upgrade and returns the text of the first message box shown during the click, or an
// empty string when no box appeared.
QString pressUpgrade(UpgradeWidget &tab)
{
    BoxAnswerer boxes;
    tab.findChild<QPushButton *>("upgradeBtn")->click();
    return boxes.shown.isEmpty() ? QString() : boxes.shown.first().text;
}

// Sums the login totals the simulator recorded for the named devices. Comparing this sum before
// and after a step shows whether that step contacted any device.
int loginsOf(const DevSimFixture &sim, const QStringList &names)
{
    int total = 0;
    for (const QString &name : names)
        total += sim.state(name)["logins"].toObject()["total"].toInt();
    return total;
}

} // namespace

class TestUpgradeFolder : public QObject
{
    Q_OBJECT
private:
    // Serves as the application directory through BREVIK_APP_DIR, and the package folders are
    // created inside it.
    QTemporaryDir m_appDir;

    // Each pair gives a file name and the hardware kind that package is for. An empty result means
    // writing failed, and callers reject it with QVERIFY.
    QString makeFolder(const QString &name, const QList<QPair<QString, QByteArray>> &packages)
    {
        const QString folder = m_appDir.filePath(name);
        return packagemaker::firmwareFolder(folder, packages, 150000) ? folder : QString();
    }

private slots:
    // Must be set before any UpgradeWidget is constructed.
    void initTestCase() { qputenv("BREVIK_APP_DIR", m_appDir.path().toLocal8Bit()); }

    void folderOfThreeHardwareKinds()
    {
        const QString folder = makeFolder("fleet", {{"a.bin", "HW-A"}, {"b.bin", "HW-B"}, {"c.bin", "HW-C"}});
        QVERIFY(!folder.isEmpty());
        {
            // A file that is not a zip gives the summary its skipped-file line. It uses the same
            // message as a single unreadable package. The block closes the file before the folder
            // is chosen.
            QFile broken(folder + "/broken.bin");
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not a zip");
        }
        // Two packages name HW-A, so this folder must be refused.
        const QString twice = makeFolder("twice", {{"a.bin", "HW-A"}, {"a-new.bin", "HW-A"}});
        QVERIFY(!twice.isEmpty());

        DevSimFixture sim;
        const QStringList names = {"a", "b", "c", "d"};
        // No package names HW-D, so device d is expected to end with its no-package text.
        QVERIFY2(sim.start({device("a", "127.0.212.1", "HW-A"), device("b", "127.0.212.2", "HW-B"),
                            device("c", "127.0.212.3", "HW-C"), device("d", "127.0.212.4", "HW-D")}),
                 qPrintable(sim.error()));
        UpgradeWidget tab;
        QVERIFY(searchWith(tab.table(), tab.findChild<QPushButton *>("SearchButton")));
        QStandardItemModel *model = tab.table()->model();
        QCOMPARE(model->rowCount(), 4);
        // Rows are found by their IP in column 1, so the checks do not depend on the order the
        // search returned the devices in.
        QMap<QString, int> rowOf;
        for (int r = 0; r < model->rowCount(); ++r) {
            model->item(r, 0)->setCheckState(Qt::Checked);
            rowOf[model->item(r, 1)->text()] = r;
        }

        QLabel *summary = tab.folderChoice()->summary();
        QVERIFY(summary->isHidden());
        chooseFolder(tab, folder);
        // Inspecting the folder finishes asynchronously, so the test waits until the file field
        // shows the folder.
        QTRY_COMPARE_WITH_TIMEOUT(tab.findChild<QLineEdit *>("lineEditFileName")->text(), folder, 20000);
        QVERIFY(!summary->isHidden());
        QCOMPARE(summary->text(), QStringLiteral("3 packages for 3 hardware kinds\nSkipped broken.bin: UnZip Program Fail"));
        // No logins means the folder was inspected without contacting any device.
        QCOMPARE(loginsOf(sim, names), 0);

        QCOMPARE(pressUpgrade(tab), QString());
        // The test waits for both conditions: the engine going idle and no device still upgrading.
        QTRY_VERIFY_WITH_TIMEOUT(tab.engine()->isIdle(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(tab.devicesStillUpgrading(), 0, 60000);
        const QMap<QString, QString> expected = {{"127.0.212.1", "Upgrade Success"},
                                                 {"127.0.212.2", "Upgrade Success"},
                                                 {"127.0.212.3", "Upgrade Success"},
                                                 {"127.0.212.4", "No package for hardware HW-D"}};
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QTRY_COMPARE_WITH_TIMEOUT(model->item(rowOf[it.key()], 3)->text(), it.value(), 20000);
        // packageOf takes a row index, and it returns an empty string for a row whose hardware had
        // no package.
        QCOMPARE(tab.engine()->packageOf(rowOf["127.0.212.2"]), QStringLiteral("b.bin"));
        QCOMPARE(tab.engine()->packageOf(rowOf["127.0.212.4"]), QString());
        QCOMPARE(sim.receivedFiles("a"), QStringList{"a.bin"});
        QCOMPARE(sim.receivedFiles("b"), QStringList{"b.bin"});
        QCOMPARE(sim.receivedFiles("c"), QStringList{"c.bin"});
        QVERIFY(sim.receivedFiles("d").isEmpty());
        // The HW-D row is counted as the one failure.
        QCOMPARE(tab.batchSummary()->text(), QStringLiteral("Batch finished: 3 succeeded, 1 failed"));

        // Two packages for one hardware: shown at the choice, refused at the press, nobody touched.
        const int loginsBefore = loginsOf(sim, names);
        chooseFolder(tab, twice);
        QTRY_COMPARE_WITH_TIMEOUT(tab.findChild<QLineEdit *>("lineEditFileName")->text(), twice, 20000);
        const QString refusal = QStringLiteral("Two packages for hardware HW-A: a-new.bin and a.bin");
        // The same refusal text appears in the summary at the choice and in the prompt at the
        // press.
        QCOMPARE(summary->text(), refusal);
        QCOMPARE(pressUpgrade(tab), refusal);
        QVERIFY(tab.engine()->isIdle());
        // Logins are unchanged, so the press was refused before any device was contacted.
        QCOMPARE(loginsOf(sim, names), loginsBefore);
        QCOMPARE(sim.receivedFiles("a"), QStringList{"a.bin"});

        // A single file chosen again ends the folder choice.
        tab.on_getLogoBinFile(twice + "/a.bin");
        // Choosing a single file hides the folder summary and deactivates the folder choice.
        QVERIFY(summary->isHidden());
        QVERIFY(!tab.folderChoice()->active());
    }
};

// Generates main, which runs each private slot in declaration order.
QTEST_MAIN(TestUpgradeFolder)
#include "tst_upgradefolder.moc"
