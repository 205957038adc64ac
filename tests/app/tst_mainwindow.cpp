#include "app/brevik.h"
#include "core/settings.h"
#include "app/startup.h"
#include "widgets/dialogtitle.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLayout>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

namespace {

QToolButton *titleButton(const CBrevik &w, const char *name)
{
    return w.titleBar()->findChild<QToolButton *>(QLatin1String(name));
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir->path()));
    }
    void cleanup()
    {
        qDeleteAll(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly));
    }

    void formAsDescribed()
    {
        CBrevik w;
        QCOMPARE(w.objectName(), QStringLiteral("CBrevikClass"));
        QCOMPARE(w.size(), QSize(833, 626));
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w.isWindow());
        for (const char *name : {"verticalLayout_2", "layoutTitle", "horizontalLayout", "verticalLayout"})
            QVERIFY2(w.findChild<QLayout *>(QLatin1String(name)), name);

        // Both frames are renamed so the window's own sheet draws their border.
        const QList<QFrame *> framed = w.findChildren<QFrame *>(QStringLiteral("DlgTitle"), Qt::FindDirectChildrenOnly);
        QCOMPARE(framed.size(), 2);
        QFrame *titleFrame = framed.at(0);
        QCOMPARE(titleFrame->minimumSize(), QSize(35, 35));
        QCOMPARE(titleFrame->maximumSize(), QSize(16777215, 45));
        QVERIFY(titleFrame->isAncestorOf(w.titleBar()));
        QVERIFY(framed.at(1)->isAncestorOf(w.tabWidget()));
        QCOMPARE(w.styleSheet(), QStringLiteral("#DlgTitle{border:1px solid rgb(40,40,40);}"));
        QCOMPARE(w.tabWidget()->objectName(), QStringLiteral("tabWidget"));
        QCOMPARE(w.tabWidget()->tabPosition(), QTabWidget::North);
    }

    void titleBarAsDescribed()
    {
        CBrevik w;
        CDialogTitle *bar = w.titleBar();
        QCOMPARE(bar->objectName(), QStringLiteral("DlgTitleBar"));
        QCOMPARE(bar->height(), 35);
        QVERIFY(!bar->dialogMode());
        for (const char *name : {"SysMin", "SysMax", "SysClose"})
            QVERIFY2(!titleButton(w, name)->isHidden(), name);
        QCOMPARE(bar->buttonImageDirectory(), m_dir->path() + QLatin1String("/Skin/buttons/"));
        QCOMPARE(bar->title(), QStringLiteral("DVR/NVR Brevik 20200714 R100209 V1.0.6"));
        QCOMPARE(w.windowTitle(), bar->title());
    }

    void tabsInOrder()
    {
        CBrevik w;
        QTabWidget *tabs = w.tabWidget();
        QCOMPARE(tabs->count(), 3);
        const char *classes[] = {"UpgradeLogoWidget", "UpgradeWidget", "SetOEMID"};
        const QStringList captions = {QStringLiteral("UpgradeLogo"), QStringLiteral("Upgrade"),
                                      QStringLiteral("set oemid")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tabs->tabText(i), captions.at(i));
            QVERIFY2(tabs->widget(i)->inherits(classes[i]), classes[i]);
            QCOMPARE(tabs->widget(i)->parent() != nullptr, true);
        }
    }

    void startsOnSavedTab_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << QVariant() << 0;
        QTest::newRow("logo") << QVariant(0) << 0;
        QTest::newRow("upgrade") << QVariant(1) << 1;
        QTest::newRow("oem id") << QVariant(2) << 2;
        QTest::newRow("7 keeps the first tab") << QVariant(7) << 0;
        QTest::newRow("-1 keeps the first tab") << QVariant(-1) << 0;
        QTest::newRow("text keeps the first tab") << QVariant(QStringLiteral("two")) << 0;
    }
    void startsOnSavedTab()
    {
        QFETCH(QVariant, saved);
        if (saved.isValid()) {
            QSettings ini(m_dir->path() + QLatin1String("/Config.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("UpgradeInfo/nCurrentIndex"), saved);
        }
        CBrevik w;
        QTEST(w.tabWidget()->currentIndex(), "expected");
    }

    void tabSavedOnDestruction()
    {
        {
            CBrevik w;
            w.tabWidget()->setCurrentIndex(2);
        }
        QCOMPARE(Settings::integer(Setting::CurrentTabIndex), 2);
        CBrevik again;
        QCOMPARE(again.tabWidget()->currentIndex(), 2);
    }

    void language_data()
    {
        QTest::addColumn<QString>("solution");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("title");
        QTest::newRow("SimpChinese")
            << "SimpChinese"
            << QStringList{QString::fromUtf8("Logo升级"), QString::fromUtf8("设备升级"), QString::fromUtf8("设置OEM ID")}
            << QString::fromUtf8("DVR/NVR Brevik 维护工具 20200714 R100209 V1.0.6");
        QTest::newRow("simpchinese keeps English")
            << "simpchinese" << QStringList{"UpgradeLogo", "Upgrade", "set oemid"}
            << "DVR/NVR Brevik 20200714 R100209 V1.0.6";
    }
    void language()
    {
        QFETCH(QString, solution);
        QFETCH(QStringList, captions);
        installTranslations(*qApp, solution, QStringLiteral(BREVIK_BIN_DIR));
        CBrevik w;
        QStringList shown;
        for (int i = 0; i < w.tabWidget()->count(); ++i)
            shown << w.tabWidget()->tabText(i);
        QCOMPARE(shown, captions);
        QTEST(w.windowTitle(), "title");
    }

    void closeButtonEndsEventLoopWithZero()
    {
        CBrevik w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(titleButton(w, "SysClose"), Qt::LeftButton); });
        // Ends a loop that the close button failed to end, with a code the check rejects.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
        watchdog.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(w.isHidden());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
