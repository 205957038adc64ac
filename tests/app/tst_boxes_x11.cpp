// Every message box over the window it belongs to, on a real X display (Xvfb) with openbox
// and with no window manager: the login dialog's refusal over the dialog, a tab's prompt
// over the main window; centred on it, in front of it, and answered by a real click.
#include "app/brevik.h"
#include "app/startup.h"
#include "core/appdir.h"
#include "common/devsimfixture.h"
#include "common/dialogdriver.h"
#include "common/xdisplay.h"
#include "oem/setoemid.h"
#include "upgrade/upgradewidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// The locked device: every login is refused with "The user is locked".
const QString kLockedIp = QStringLiteral("127.0.166.1");

struct BoxSeen {
    bool up = false;
    QString text;
    QRect owner;    // the window the box belongs to, as shown
    QRect overlay;  // the box's overlay, as shown
    QRect panel;
    QColor ownerCorner;  // dimmed under the overlay
    QColor panelMargin;  // the panel's own light grey
};

// Looks after the next message box from a timer that fires in the box's own modal loop:
// records where it is shown over `owner` (the window it should belong to, looked up when
// the box is up), then clicks its first button.
void watchNextBox(BoxSeen &seen, const std::function<QWidget *()> &owner)
{
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, owner] {
        auto *box = qobject_cast<CMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        seen.up = true;
        seen.text = box->text();
        seen.owner = xdisplay::shownGeometry(owner());
        const QPoint corner = seen.owner.topLeft() + QPoint(20, 20);
        // The owner's corner dims once the window manager has mapped the box.
        static_cast<void>(QTest::qWaitFor([&] { return xdisplay::screenPixel(corner).lightness() < 200; }, 5000));
        seen.overlay = xdisplay::shownGeometry(box);
        seen.panel = QRect(seen.overlay.topLeft() + box->panel()->pos(), box->panel()->size());
        seen.ownerCorner = xdisplay::screenPixel(corner);
        seen.panelMargin = xdisplay::screenPixel(seen.panel.topLeft() + QPoint(3, seen.panel.height() / 2));
        const QList<QAbstractButton *> buttons = messageBoxButtons(box);
        if (!buttons.isEmpty())
            xdisplay::clickOn(buttons.first());
        static_cast<void>(QTest::qWaitFor([&] { return !box->isVisible(); }, 5000));
        if (box->isVisible())  // the click did not reach the button
            box->reject();
    });
    poll->start();
}

QString describe(const BoxSeen &seen)
{
    const auto rect = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    return QStringLiteral("owner %1, overlay %2, panel %3, corner %4, panel %5")
        .arg(rect(seen.owner), rect(seen.overlay), rect(seen.panel), seen.ownerCorner.name(), seen.panelMargin.name());
}

void verifyOver(const BoxSeen &seen)
{
    QVERIFY(seen.up);
    QVERIFY2(!seen.owner.isNull() && seen.overlay == seen.owner, qPrintable(describe(seen)));
    QVERIFY2((seen.panel.center() - seen.owner.center()).manhattanLength() <= 2, qPrintable(describe(seen)));
    QVERIFY2(seen.ownerCorner.lightness() < 200, qPrintable("not dimmed: " + describe(seen)));
    QVERIFY2(seen.panelMargin.lightness() > 225, qPrintable("panel not in front: " + describe(seen)));
}

} // namespace

// Runs inside the display.
class BoxesOnDisplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_appDir;
    DevSimFixture m_sim;

private slots:
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        QJsonObject locked = DevSimFixture::device(QStringLiteral("locked"), kLockedIp);
        locked[QStringLiteral("faults")] = QJsonObject{{"loginError", -11303}};
        QVERIFY2(m_sim.start({locked}), qPrintable(m_sim.error()));
        // Skinned as the program is.
        qApp->setStyleSheet(loadSkinStyleSheet(runtimeDataDirectory()));
    }

    // Add, the locked device, OK: the refusal opens over the login dialog.
    void loginRefusalOverTheDialog()
    {
        CBrevik w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));  // a busy window manager maps it late
        auto *tab = w.findChild<UpgradeWidget *>();
        w.tabWidget()->setCurrentWidget(tab);
        BoxSeen seen;
        LoginDlg *dialog = nullptr;
        onNextDialog<LoginDlg>([&](LoginDlg *d) {
            dialog = d;
            static_cast<void>(QTest::qWaitFor([d] { return !xdisplay::shownGeometry(d).isNull(); }, 5000));
            fillLogin(*d, {kLockedIp, QStringLiteral("34567"), QStringLiteral("admin"), QString()});
            watchNextBox(seen, [d] { return d; });
            xdisplay::clickOn(loginButton(*d, "btnOk"));
            // Once the box has been answered the dialog is open again; it is cancelled.
            QTimer::singleShot(0, d, [&seen, d] {
                static_cast<void>(QTest::qWaitFor([&] { return seen.up; }, 15000));
                d->reject();
            });
        });
        xdisplay::clickOn(tab->findChild<QPushButton *>(QStringLiteral("addBtn")));
        QTRY_VERIFY_WITH_TIMEOUT(seen.up && !QApplication::activeModalWidget(), 30000);
        QVERIFY(dialog);
        QCOMPARE(seen.text, QStringLiteral("The user is locked"));
        verifyOver(seen);
    }

    // A tab's prompt (the OEM ID tab without an option) over the main window.
    void tabPromptOverTheWindow()
    {
        CBrevik w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));  // a busy window manager maps it late
        auto *tab = w.findChild<SetOEMID *>();
        w.tabWidget()->setCurrentWidget(tab);
        BoxSeen seen;
        watchNextBox(seen, [&w] { return &w; });
        xdisplay::clickOn(tab->findChild<QPushButton *>(QStringLiteral("searchbtn")));
        QTRY_VERIFY_WITH_TIMEOUT(seen.up && !QApplication::activeModalWidget(), 30000);
        QCOMPARE(seen.text, QStringLiteral("Please choose way"));
        verifyOver(seen);
    }
};

// Starts Xvfb (and the window manager) and the tests above inside it.
class BoxesUnderX : public QObject
{
    Q_OBJECT
private slots:
    void onDisplay_data()
    {
        QTest::addColumn<bool>("withWindowManager");
        QTest::newRow("openbox") << true;
        QTest::newRow("no window manager") << false;
    }
    void onDisplay()
    {
        QFETCH(bool, withWindowManager);
        xdisplay::checkOnDisplay(withWindowManager, "BoxesOnDisplay", {"loginRefusalOverTheDialog", "tabPromptOverTheWindow"}, 150000);
    }
};

int main(int argc, char *argv[])
{
    return xdisplay::displayTestMain<BoxesOnDisplay, BoxesUnderX>(argc, argv);
}

#include "tst_boxes_x11.moc"
