// The OEM ID tab's form: the VIP option and Status column from limit.ini, the option
// check boxes with their one warning, the refusal without an option, and a search that
// fills this tab's columns.
#include "tabdriver.h"

#include "oem/setoemid.h"
#include "common/devsimfixture.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Qt's settings reader keeps a file it has read and reads it again only when its size or
// time stamp changed; two rows writing the same size within one clock tick would read the
// earlier row's values. A comment of growing length keeps every write's size new.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    static int writes = 0;
    const QByteArray content = bytes + "; " + QByteArray(++writes, 'x') + '\n';
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QStringList row(QStandardItemModel *model, int r)
{
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->item(r, c)->text();
    return texts;
}

} // namespace

class TestOemTab : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_appDir;
    QString limitIni() const { return m_appDir.filePath("limit.ini"); }
    template <typename T>
    static T *child(SetOEMID &tab, const char *name) { return tab.findChild<T *>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
    }
    void init() { QFile::remove(limitIni()); }

    void vipOptionAndStatusColumn_data()
    {
        QTest::addColumn<QByteArray>("limit");  // empty: no limit.ini
        QTest::addColumn<int>("statusWidth");
        QTest::addColumn<bool>("optionShown");
        QTest::newRow("no limit.ini") << QByteArray() << 1 << false;
        QTest::newRow("VIP=1") << QByteArray("[Limit]\nVIP=1\n") << 150 << true;
        QTest::newRow("VIP=0") << QByteArray("[Limit]\nVIP=0\n") << 1 << false;
        QTest::newRow("VIP=2") << QByteArray("[Limit]\nVIP=2\n") << 1 << false;
        QTest::newRow("other key only") << QByteArray("[Limit]\nOther=1\n") << 1 << false;
    }
    void vipOptionAndStatusColumn()
    {
        QFETCH(QByteArray, limit);
        QFETCH(int, statusWidth);
        QFETCH(bool, optionShown);
        if (!limit.isEmpty())
            QVERIFY(writeFile(limitIni(), limit));
        SetOEMID tab;
        auto *view = child<QTableView>(tab, "tableView");
        QCOMPARE(view->columnWidth(3), statusWidth);
        QCOMPARE(view->columnWidth(2), 150);
        QCOMPARE(child<QCheckBox>(tab, "setconfig")->isHidden(), !optionShown);
        QVERIFY(child<QPushButton>(tab, "setoemidbtn")->isHidden());
        QVERIFY(!child<QCheckBox>(tab, "checkBox")->isEnabled());
    }

    // Headers come from the generic context, everything else from the tab's own.
    void translationContexts()
    {
        ContextTagger tagger;
        SetOEMID tab;
        QStandardItemModel *m = tab.table()->model();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("QObject|NO."));
        QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("QObject|Destribe"));
        QCOMPARE(m->headerData(7, Qt::Horizontal).toString(), QStringLiteral("QObject|CloudID"));
        QCOMPARE(child<QCheckBox>(tab, "setconfig")->text(), QStringLiteral("SetOEMID|265X->264      "));
        QCOMPARE(child<QPushButton>(tab, "searchbtn")->text(), QStringLiteral("SetOEMID|SearchAndSet"));

        BoxAnswerer boxes;
        child<QPushButton>(tab, "searchbtn")->click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("warning"));  // titles stay untranslated
        QCOMPARE(boxes.shown[0].text, QStringLiteral("SetOEMID|Please choose way"));
    }

    void searchNeedsAnOption()
    {
        SetOEMID tab;
        auto *search = child<QPushButton>(tab, "searchbtn");
        BoxAnswerer boxes;
        search->click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("warning"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Please choose way"));
        QCOMPARE(boxes.shown[0].buttons.size(), 1);
        QVERIFY(boxes.shown[0].themed);  // the program's one box, as in the other tabs
        QVERIFY(search->isEnabled());
        // A started search would hold its thread for the whole wait.
        QVERIFY(!tab.table()->searchThread()->isRunning());
        QCOMPARE(tab.cursor().shape(), Qt::ArrowCursor);
    }

    void carefulWarningOnlyOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("SetOEMID first") << "setoemid" << "setconfig";
        QTest::newRow("265X->264 first") << "setconfig" << "setoemid";
    }
    void carefulWarningOnlyOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(writeFile(limitIni(), "[Limit]\nVIP=1\n"));
        SetOEMID tab;
        BoxAnswerer boxes;
        tab.findChild<QCheckBox *>(first)->click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("warning"));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Please be careful"));
        QCOMPARE(boxes.shown[0].buttons.size(), 1);
        QVERIFY(boxes.shown[0].themed);
        for (const QString &name : {first, second, second, first, first})
            tab.findChild<QCheckBox *>(name)->click();
        QTest::qWait(50);
        QCOMPARE(boxes.shown.size(), 1);
    }

    void allowRepeatFollowsSetOemId()
    {
        SetOEMID tab;
        BoxAnswerer boxes;
        auto *setOemId = child<QCheckBox>(tab, "setoemid");
        auto *allowRepeat = child<QCheckBox>(tab, "checkBox");
        setOemId->click();
        QVERIFY(allowRepeat->isEnabled());
        allowRepeat->click();
        QVERIFY(allowRepeat->isChecked());
        setOemId->click();
        QVERIFY(!allowRepeat->isEnabled());
        QVERIFY(!allowRepeat->isChecked());
        setOemId->click();
        QVERIFY(allowRepeat->isEnabled());
        QVERIFY(!allowRepeat->isChecked());
    }

    // SearchAndSet again while its search still runs is refused with the tab's prompt: a
    // second search would empty the table the first one's run is about to work on.
    void searchAndSetRefusedWhileItRuns()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({DevSimFixture::device("first", "127.0.173.40")}), qPrintable(sim.error()));
        SetOEMID tab;
        tab.findChild<QCheckBox *>("setconfig")->setChecked(true);
        tab.table()->searchThread()->setWaitTime(4000);
        QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
        child<QPushButton>(tab, "searchbtn")->click();
        QVERIFY(tab.table()->searchThread()->isRunning());
        {
            BoxAnswerer boxes;
            tab.searchbtnclick();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, QStringLiteral("The previous operation is still running, please wait"));
        }
        BoxAnswerer later;
        QVERIFY(stopped.wait(15000));
        // Not searched again: the first search's row stays for its run.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.table()->searchThread()->isRunning(), 15000);
        QCOMPARE(tab.table()->model()->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isProvisioning(), 30000);
    }

    // Either option lets the search run; rows have no check box and this tab's columns.
    void searchFillsOemColumns_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("SetOEMID") << "setoemid";
        QTest::newRow("265X->264") << "setconfig";
    }
    void searchFillsOemColumns()
    {
        QFETCH(QString, option);
        QVERIFY(writeFile(limitIni(), "[Limit]\nVIP=1\n"));
        QJsonObject plain = DevSimFixture::device("plain", "127.0.64.2");
        plain["serial"] = "";
        plain["mac"] = "00:11:22:33:44:55";
        QJsonObject noVersion = DevSimFixture::device("nover", "127.0.64.10");
        noVersion["version"] = "";
        DevSimFixture sim;
        QVERIFY2(sim.start({plain, noVersion}), qPrintable(sim.error()));

        SetOEMID tab;
        tab.loadProductInfo();  // as the main window does; this folder has no license.db
        BoxAnswerer boxes;
        tab.findChild<QCheckBox *>(option)->click();
        auto *search = child<QPushButton>(tab, "searchbtn");
        tab.table()->searchThread()->setWaitTime(1200);
        QSignalSpy stopped(tab.table()->searchThread(), &CSearchDeviceThread::stop);
        search->click();
        QVERIFY(!search->isEnabled());
        QCOMPARE(tab.cursor().shape(), Qt::WaitCursor);
        QVERIFY(!tab.isSearchDone());
        QVERIFY(stopped.wait(15000));
        // The end of the search starts the run, which takes the flag and, with no product
        // database here, refuses with a box after "Please be careful".
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 2, 30000);
        QVERIFY(boxes.shown[0].themed && boxes.shown[1].themed);
        QVERIFY(!tab.isSearchDone());
        QVERIFY(search->isEnabled());
        QCOMPARE(tab.cursor().shape(), Qt::ArrowCursor);

        QStandardItemModel *m = tab.table()->model();
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(row(m, 0), QStringList({"1", "127.0.64.10", "", "", "02:00:7f:00:40:0a", "", "", "SN02007f00400a"}));
        QCOMPARE(row(m, 1), QStringList({"2", "127.0.64.2", "", "", "00:11:22:33:44:55", "V1.0.0.TEST", "2021-03-04",
                                         "273ac2e6c7bd9ebc"}));
        QVERIFY(!m->item(0, 0)->isCheckable());
        QVERIFY(!m->item(0, 0)->data(Qt::CheckStateRole).isValid());
        QVERIFY(child<QTableView>(tab, "tableView")->verticalHeader()->isHidden());
    }
};

QTEST_MAIN(TestOemTab)
#include "tst_oemtab.moc"
