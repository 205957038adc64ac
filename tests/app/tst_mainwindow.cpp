/*
 * Exercises the main window, CBrevik, as the program builds it: its form and title bar, the order
 * and captions of its tabs, the tab and placement it keeps across runs, its translations, its
 * layout at the minimum size, and the questions its close asks while a batch or a line still runs.
 * Before each test, init points BREVIK_APP_DIR at a fresh temporary folder, so every window in
 * that test reads and writes its Config.ini and settings there and starts without what an earlier
 * test saved. After each test, cleanup deletes the translators installed on the application, so
 * the next test starts in English. The helpers in the anonymous namespace measure a tab's controls
 * or drive a device search through the upgrade tab.
 */
#include "app/brevik.h"
#include "core/settings.h"
#include "app/startup.h"
#include "common/closequestion.h"
#include "common/devsimfixture.h"
#include "common/dialogdriver.h"
#include "common/packagemaker.h"
#include "device/csearchdevicethread.h"
#include "device/ui/batchtally.h"
#include "device/ui/devicetablecontroller.h"
#include "oem/oemline.h"
#include "oem/setoemid.h"
#include "oem/sqlcipherfile.h"
#include "upgrade/engineline.h"
#include "upgrade/upgradewidget.h"
#include "widgets/dialogtitle.h"
#include "widgets/messagebox.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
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

// Looks up the title bar's tool buttons by object name. It returns null when no such button
// exists, and callers dereference the result at once, so only names the bar really has may be
// passed.
QToolButton *titleButton(const CBrevik &w, const char *name)
{
    return w.titleBar()->findChild<QToolButton *>(QLatin1String(name));
}

// The controls a tab shows, outside any scroll area (a table's own parts scroll).
QList<QWidget *> visibleControls(QWidget *tab)
{
    QList<QWidget *> controls;
    for (QWidget *w : tab->findChildren<QWidget *>()) {
        // Widgets hidden within the tab, and ones collapsed to one pixel or less in width, take no
        // room, so they cannot overlap anything.
        if (!w->isVisibleTo(tab) || w->width() <= 1)
            continue;
        bool inScrollArea = false;
        // Walks up from the widget to the tab. A scroll area on the way means the widget scrolls
        // inside it, so it is left out, while the scroll area itself still counts below.
        for (QWidget *p = w->parentWidget(); p && p != tab; p = p->parentWidget())
            inScrollArea = inScrollArea || qobject_cast<QAbstractScrollArea *>(p);
        if (inScrollArea)
            continue;
        // Only these kinds count as controls. Plain container widgets are left out, since they
        // enclose other controls by design.
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QLabel *>(w)
            || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QGroupBox *>(w))
            controls << w;
    }
    return controls;
}

// "a overlaps b" for every pair of controls of the window's current tab that overlap or
// stick out of the tab, in the tab's coordinates.
QStringList overlaps(QWidget *tab)
{
    QStringList found;
    const QList<QWidget *> controls = visibleControls(tab);
    // Maps the widget's origin into the tab's coordinates. For example, a button at (5,5) inside a
    // group box at (10,20) gives a rectangle starting at (15,25).
    const auto rectOf = [tab](QWidget *w) { return QRect(w->mapTo(tab, QPoint(0, 0)), w->size()); };
    for (QWidget *a : controls) {
        // tab->rect() starts at (0,0), so this catches a control cut off at any edge of the tab.
        if (!tab->rect().contains(rectOf(a)))
            found << QStringLiteral("%1 %2 outside the tab %3")
                         .arg(a->objectName(), QDebug::toString(rectOf(a)), QDebug::toString(tab->rect()));
        for (QWidget *b : controls) {
            // Comparing the pointers means each unordered pair is checked once. Parent–child pairs
            // are skipped because a group box always contains its own children.
            if (a >= b || a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // QRect::intersects needs a shared area, so two controls that only touch edge to edge
            // are not reported.
            if (rectOf(a).intersects(rectOf(b)))
                found << QStringLiteral("%1 %2 overlaps %3 %4")
                             .arg(a->objectName(), QDebug::toString(rectOf(a)), b->objectName(), QDebug::toString(rectOf(b)));
        }
    }
    return found;
}

// Runs one search on the upgrade tab and returns false if it has not stopped within 15 s. The
// search wait is shortened to 1200 ms first. The spy is attached before the click so that a quick
// stop signal is not missed.
bool searchIn(UpgradeWidget *tab)
{
    tab->table()->searchThread()->setWaitTime(1200);
    QSignalSpy stopped(tab->table()->searchThread(), &CSearchDeviceThread::stop);
    tab->findChild<QPushButton *>(QStringLiteral("SearchButton"))->click();
    if (!stopped.wait(15000))
        return false;
    // Lets queued results reach the table's model before the caller counts its rows.
    QCoreApplication::processEvents();
    return true;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Replacing the pointer deletes the previous test's folder. The environment variable must be
    // set before any CBrevik is built, because the window reads its folder when it is made.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_dir->path()));
    }
    void cleanup()
    {
        // A QTranslator that is deleted removes itself from the application, so later windows are
        // built untranslated.
        qDeleteAll(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly));
    }

    // Checks the object names, size, frameless flag and layouts that the window's form gives it.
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
        // The two frames are direct children: the first holds the title bar and the second holds
        // the tab widget.
        QCOMPARE(framed.size(), 2);
        QFrame *titleFrame = framed.at(0);
        QCOMPARE(titleFrame->minimumSize(), QSize(35, 35));
        // 16777215 is Qt's largest widget size, so the title frame may grow in width without limit
        // but not taller than 45.
        QCOMPARE(titleFrame->maximumSize(), QSize(16777215, 45));
        QVERIFY(titleFrame->isAncestorOf(w.titleBar()));
        QVERIFY(framed.at(1)->isAncestorOf(w.tabWidget()));
        QCOMPARE(w.styleSheet(), QStringLiteral("#DlgTitle{border:1px solid rgb(40,40,40);}"));
        QCOMPARE(w.tabWidget()->objectName(), QStringLiteral("tabWidget"));
        QCOMPARE(w.tabWidget()->tabPosition(), QTabWidget::North);
    }

    // Checks the title bar in window mode, with all three system buttons shown and the program's
    // title.
    void titleBarAsDescribed()
    {
        CBrevik w;
        CDialogTitle *bar = w.titleBar();
        QCOMPARE(bar->objectName(), QStringLiteral("DlgTitleBar"));
        QCOMPARE(bar->height(), 35);
        QVERIFY(!bar->dialogMode());
        for (const char *name : {"SysMin", "SysMax", "SysClose"})
            QVERIFY2(!titleButton(w, name)->isHidden(), name);
        // The button images come from the Skin/buttons folder under the application folder, so
        // they follow BREVIK_APP_DIR.
        QCOMPARE(bar->buttonImageDirectory(), m_dir->path() + QLatin1String("/Skin/buttons/"));
        QCOMPARE(bar->title(), QStringLiteral("DVR/NVR Brevik 20200714 R100209 V1.0.6"));
        QCOMPARE(w.windowTitle(), bar->title());
    }

    void tabsInOrder()
    {
        CBrevik w;
        QTabWidget *tabs = w.tabWidget();
        QCOMPARE(tabs->count(), 4);
        // inherits() goes by the meta-object, so a subclass of each named class passes as well.
        const char *classes[] = {"UpgradeLogoWidget", "UpgradeWidget", "SetOEMID", "OnvifTab"};
        const QStringList captions = {QStringLiteral("UpgradeLogo"), QStringLiteral("Upgrade"),
                                      QStringLiteral("set oemid"), QStringLiteral("ONVIF")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tabs->tabText(i), captions.at(i));
            QVERIFY2(tabs->widget(i)->inherits(classes[i]), classes[i]);
            QCOMPARE(tabs->widget(i)->parent() != nullptr, true);
        }
    }

    void startsOnSavedTab_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<int>("expected");
        // A saved index that is out of range, negative or not a number leaves the window on the
        // first tab.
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
            // Writes straight into the Config.ini that the window reads when it is constructed.
            // Rows without a value leave the file absent.
            QSettings ini(m_dir->path() + QLatin1String("/Config.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("UpgradeInfo/nCurrentIndex"), saved);
        }
        CBrevik w;
        QTEST(w.tabWidget()->currentIndex(), "expected");
    }

    // Destroying the window saves the current tab; a second window then starts on that tab.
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
            << QStringList{QString::fromUtf8("Logo升级"), QString::fromUtf8("设备升级"), QString::fromUtf8("设置OEM ID"),
                           QString::fromUtf8("ONVIF摄像机")}
            << QString::fromUtf8("DVR/NVR Brevik 维护工具 20200714 R100209 V1.0.6");
        // The solution name is matched case-sensitively, so the lower-case spelling installs no
        // translation and the captions stay English.
        QTest::newRow("simpchinese keeps English")
            << "simpchinese" << QStringList{"UpgradeLogo", "Upgrade", "set oemid", "ONVIF"}
            << "DVR/NVR Brevik 20200714 R100209 V1.0.6";
    }
    void language()
    {
        QFETCH(QString, solution);
        QFETCH(QStringList, captions);
        // Must come before the window is built, because the captions and title are set when the
        // window is constructed.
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
        // The click is queued so that it happens inside exec(); the close button has to end that
        // running loop.
        QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(titleButton(w, "SysClose"), Qt::LeftButton); });
        // Ends a loop that the close button failed to end, with a code the check rejects.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Ends a hung loop with 99 rather than leaving the test waiting forever, so QCOMPARE then
        // fails.
        connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
        watchdog.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(w.isHidden());
    }

    // The title bar's close during a batch asks with the window still up: Cancel, Escape and
    // Enter leave it up and the program running, Close hides it and ends the loop.
    void closeButtonDuringBatch_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("Enter") << "Enter" << false;
        QTest::newRow("Close") << "Close" << true;
    }
    void closeButtonDuringBatch()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        CBrevik w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Starting the tally with one entry makes the window count one device still upgrading, as
        // checked next, without running a real upgrade.
        w.findChild<UpgradeWidget *>()->tally()->begin({0});
        QCOMPARE(w.devicesStillUpgrading(), 1);

        bool asked = false;
        bool visibleWhileAsked = false;
        bool focusOnAButton = false;
        // Runs once the confirmation box is up, inside the box's own modal loop. It records
        // whether the main window was still visible at that moment.
        onNextDialog<CMessageBox>([&](CMessageBox *box) {
            asked = true;
            visibleWhileAsked = w.isVisible();
            if (answer == QLatin1String("Escape")) {
                QTest::keyClick(box->panel(), Qt::Key_Escape);
                return;
            }
            if (answer == QLatin1String("Enter")) {
                // The key goes where the box put the focus; without a focused button the box is
                // sent away so that the test fails rather than waits.
                QWidget *focused = box->focusWidget();
                focusOnAButton = qobject_cast<QPushButton *>(focused) != nullptr;
                QTest::keyClick(focusOnAButton ? focused : box->panel(), focusOnAButton ? Qt::Key_Return : Qt::Key_Escape);
                return;
            }
            // Clicks the button whose text matches the answer, which is either Cancel or Close.
            for (QPushButton *b : box->panel()->findChildren<QPushButton *>())
                if (b->text() == answer)
                    b->click();
        });
        // Answering Close ends the application's loop, so that loop must be running; the watchdog
        // again turns a hang into exit code 99.
        if (closes) {
            QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(titleButton(w, "SysClose"), Qt::LeftButton); });
            QTimer watchdog;
            watchdog.setSingleShot(true);
            connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
            watchdog.start(15000);
            QCOMPARE(QApplication::exec(), 0);
            QVERIFY(w.isHidden());
        } else {
            // The box runs its own loop inside the click.
            QTest::mouseClick(titleButton(w, "SysClose"), Qt::LeftButton);
            QVERIFY(w.isVisible());
        }
        QVERIFY(asked);
        QVERIFY(visibleWhileAsked);
        // Enter counts as a pass only if the box had given the focus to a push button.
        QVERIFY(answer != QLatin1String("Enter") || focusOnAButton);
    }

    // Place, size and the maximised state come back at the next start; restoring gives the
    // place and size the window had before it was maximised.
    void placementKeptAcrossRuns()
    {
        // Kept in its normal, unmaximised state, this is the rectangle that every later window
        // must restore.
        const QRect normal(40, 30, 900, 650);
        {
            CBrevik w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.setGeometry(normal);
            QTRY_COMPARE(w.geometry(), normal);
            // A double-click on the title bar toggles maximised. The window is destroyed while
            // maximised, so the next start must come back maximised.
            QTest::mouseDClick(w.titleBar(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
            QVERIFY(w.titleBar()->isMaximized());
        }
        {
            CBrevik again;
            QVERIFY(again.titleBar()->isMaximized());
            // Even while maximised, the title bar keeps the rectangle it had before, and restoring
            // returns the window to it.
            QCOMPARE(again.titleBar()->normalGeometry(), normal);
            again.show();
            QVERIFY(QTest::qWaitForWindowExposed(&again));
            QTest::mouseDClick(again.titleBar(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
            QVERIFY(!again.titleBar()->isMaximized());
            QTRY_COMPARE(again.geometry(), normal);
        }
        CBrevik third;
        QVERIFY(!third.titleBar()->isMaximized());
        QCOMPARE(third.geometry(), normal);
        // A place no screen shows any more is not taken.
        Settings::setValue(Setting::WindowGeometry, QRect(-5000, -5000, 900, 650));
        CBrevik lost;
        QVERIFY(lost.geometry().intersects(QGuiApplication::primaryScreen()->availableGeometry()));
    }

    // At its minimum size, in either language and with the skin, no control of any tab
    // overlaps another or leaves its tab.
    void minimumSizeHasNoOverlap_data()
    {
        QTest::addColumn<QString>("solution");
        QTest::newRow("English") << QString();
        QTest::newRow("Chinese") << "SimpChinese";
    }
    void minimumSizeHasNoOverlap()
    {
        QFETCH(QString, solution);
        installTranslations(*qApp, solution, QStringLiteral(BREVIK_BIN_DIR));
        qApp->setStyleSheet(loadSkinStyleSheet(QStringLiteral(BREVIK_BIN_DIR)));
        CBrevik w;
        // The window's minimum size is the class's own constant, so the tabs are measured at that
        // exact size.
        QCOMPARE(w.minimumSize(), CBrevik::minimumWindowSize());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(w.minimumSize());
        for (int i = 0; i < w.tabWidget()->count(); ++i) {
            w.tabWidget()->setCurrentIndex(i);
            QWidget *tab = w.tabWidget()->currentWidget();
            QCoreApplication::processEvents();
            // Forces the layout to place its children now, so the measured rectangles belong to
            // the minimum size and not to the size shown before.
            if (tab->layout())
                tab->layout()->activate();
            const QStringList found = overlaps(tab);
            QVERIFY2(found.isEmpty(), qPrintable(tab->metaObject()->className() + QStringLiteral(": ") + found.join("; ")));
        }
        // The window itself cannot be made smaller than that.
        w.resize(400, 300);
        QCOMPARE(w.size(), w.minimumSize());
        // Clears the skin so later tests run unskinned.
        qApp->setStyleSheet(QString());
    }

    // Every push button of every tab has room for its text, with the skin's focus frame,
    // at the window's minimum size, in either language.
    void buttonsFitTheirText_data() { minimumSizeHasNoOverlap_data(); }
    void buttonsFitTheirText()
    {
        QFETCH(QString, solution);
        installTranslations(*qApp, solution, QStringLiteral(BREVIK_BIN_DIR));
        CBrevik w;
        // As the program does: the skin comes after the window is made.
        qApp->setStyleSheet(loadSkinStyleSheet(QStringLiteral(BREVIK_BIN_DIR)));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(w.minimumSize());
        QStringList cut;
        for (int i = 0; i < w.tabWidget()->count(); ++i) {
            w.tabWidget()->setCurrentIndex(i);
            QWidget *tab = w.tabWidget()->currentWidget();
            for (QPushButton *button : tab->findChildren<QPushButton *>()) {
                if (!button->isVisibleTo(tab) || button->text().isEmpty())
                    continue;
                // Focus with a tab reason is what draws the skin's focus frame, and that frame can
                // widen a button's size hint.
                button->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                const int shownWidth = button->width();
                // The select-all button shows "SelectAll" and "UnSelectAll" in turn, and does
                // not grow under the pointer when it does.
                for (int click = 0; click < (button->objectName() == "selectBtn" ? 3 : 1); ++click) {
                    if (click > 0)
                        button->click();
                    QCoreApplication::processEvents();
                    if (button->width() < button->sizeHint().width())
                        cut << QStringLiteral("%1 \"%2\" %3 < %4")
                                   .arg(button->objectName(), button->text())
                                   .arg(button->width())
                                   .arg(button->sizeHint().width());
                    if (button->width() != shownWidth)
                        cut << QStringLiteral("%1 \"%2\" grew from %3 to %4")
                                   .arg(button->objectName(), button->text())
                                   .arg(shownWidth)
                                   .arg(button->width());
                }
            }
        }
        // Cleared before the check, because a failing QVERIFY2 returns at once and would leave the
        // skin applied for later tests.
        qApp->setStyleSheet(QString());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // While a device of a batch still burns, closing asks first; no means the window stays.
    // Once all have ended it closes without a word, and a batch that ended while the window
    // was not active is told in the window title.
    void closeAsksWhileDevicesUpgrade()
    {
        // A firmware zip with an install description and a 200000-byte image, enough for the
        // simulated device to accept an upgrade.
        const QString package = m_dir->filePath(QStringLiteral("fw.bin"));
        QVERIFY(packagemaker::writeZip(package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                                 {"romfs.img", packagemaker::pseudoRandom(200000, 3)}}));
        DevSimFixture sim;
        QJsonObject slow = DevSimFixture::device(QStringLiteral("slow"), QStringLiteral("127.0.173.2"));
        // The device takes 4000 ms to burn, which keeps the batch running while the close is
        // tried.
        slow[QStringLiteral("burnMs")] = 4000;
        QVERIFY2(sim.start({slow}), qPrintable(sim.error()));

        CBrevik w;
        auto *tab = w.findChild<UpgradeWidget *>();
        QVERIFY(searchIn(tab));
        QStandardItemModel *model = tab->table()->model();
        QCOMPARE(model->rowCount(), 1);
        // The search found exactly one row; checking it makes that device the batch's only target.
        model->item(0, 0)->setCheckState(Qt::Checked);
        tab->on_getLogoBinFile(package);
        tab->findChild<QPushButton *>(QStringLiteral("upgradeBtn"))->click();
        QCOMPARE(w.devicesStillUpgrading(), 1);
        checkCloseAcrossOneDeviceBatch(w, QStringLiteral("Upgrade"), 30000);
    }

    // A line that still searches is asked about even with no device in progress; once
    // switched off (and nothing left of it) the window closes without a word.
    void closeAsksWhileLineRuns()
    {
        const QString package = linePackage();
        QVERIFY(!package.isEmpty());
        DevSimFixture searchesStayOnLoopback;
        CBrevik w;
        auto *tab = w.findChild<UpgradeWidget *>();
        tab->on_getLogoBinFile(package);
        tab->line()->setTiming(300, 300);
        tab->lineSwitch()->setChecked(true);
        // No device is in progress, so any question can come only from the running line.
        QCOMPARE(w.devicesStillUpgrading(), 0);

        QString asked;
        // Cancel makes close() return false and records the box's text in asked.
        answerNextBox(QStringLiteral("Cancel"), &asked);
        QVERIFY(!w.close());
        QCOMPARE(asked, QStringLiteral("Line mode is still running. Close anyway?"));

        tab->lineSwitch()->setChecked(false);
        // Switching the line off may not stop it at once, so the test waits until it reports that
        // it has stopped.
        QTRY_VERIFY(!tab->lineRunning());
        // Records every box shown; an empty record proves that the close asked nothing.
        BoxAnswerer none;
        QVERIFY(w.close());
        QVERIFY(none.shown.isEmpty());
    }

    // The OEM ID tab's line is asked about as the upgrade tab's is, and two running lines
    // make one question, not two.
    void closeAsksOnceWhileOemLineRuns_data()
    {
        QTest::addColumn<bool>("upgradeLine");
        QTest::newRow("OEM line") << false;
        QTest::newRow("both lines") << true;
    }
    void closeAsksOnceWhileOemLineRuns()
    {
        QFETCH(bool, upgradeLine);
        // Writes a license database into the application folder before the window is built, so the
        // OEM ID tab finds it when it loads.
        QVERIFY(makeSqlCipherFile(m_dir->filePath(QStringLiteral("license.db")), "Brevik7", productTableSql({"LINE1"}),
                                  nullptr));
        const QString package = linePackage();
        QVERIFY(!package.isEmpty());
        DevSimFixture searchesStayOnLoopback;
        CBrevik w;
        auto *oem = w.findChild<SetOEMID *>();
        oem->findChild<QCheckBox *>(QStringLiteral("setconfig"))->setChecked(true);
        oem->line()->setTiming(300, 300);
        oem->lineSwitch()->setChecked(true);
        QVERIFY(oem->lineRunning());
        auto *upgrade = w.findChild<UpgradeWidget *>();
        if (upgradeLine) {
            upgrade->on_getLogoBinFile(package);
            upgrade->line()->setTiming(300, 300);
            upgrade->lineSwitch()->setChecked(true);
            QVERIFY(upgrade->lineRunning());
        }

        // Every box is answered "Close": the window goes after exactly one question.
        {
            // Answers every box with Close and counts them; with both lines running the count must
            // still be one.
            BoxAnswerer boxes(QStringLiteral("Close"));
            QVERIFY(w.close());
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().text, QStringLiteral("Line mode is still running. Close anyway?"));
        }

        // Both switches are turned off, including the upgrade line's, which was started only in
        // the "both lines" row.
        oem->lineSwitch()->setChecked(false);
        upgrade->lineSwitch()->setChecked(false);
        QTRY_VERIFY(!oem->lineRunning() && !upgrade->lineRunning());
        BoxAnswerer none;
        QVERIFY(w.close());
        QVERIFY(none.shown.isEmpty());
    }

private:
    // A small package for the upgrade tab's line; empty when it could not be written.
    QString linePackage() const
    {
        // Uses a 1000-byte payload, just enough for a valid package that a line can take.
        const QString package = m_dir->filePath(QStringLiteral("line.bin"));
        const bool written =
            packagemaker::writeZip(package, {{"InstallDesc", packagemaker::installDesc("HW-TEST", "romfs.img")},
                                             {"romfs.img", packagemaker::pseudoRandom(1000, 4)}});
        return written ? package : QString();
    }

    // Replaced by init before each test, which deletes the previous folder with its settings; the
    // last one goes with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A full QApplication is needed, because the tests show widgets, install translators and set style
// sheets.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
