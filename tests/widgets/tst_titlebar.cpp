/*
 * Tests CDialogTitle, the frameless title bar, and CDialogWidget, the dialog frame built around
 * it. The tests cover where the system buttons go for each button mask, how the title is mirrored
 * to the window, dragging, maximising with the button or a double-click, dialog mode, and close.
 * Mouse input is sent as synthetic QMouseEvents with explicit global positions, because the bar
 * computes movement from those. TitledWindow sets up the non-dialog case at a fixed 100,120
 * 400x300 geometry, and the tests compare positions back to it after each step.
 */
#include "widgets/dialogtitle.h"
#include "widgets/dialogwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Source-tree folder of button images, used both by setButtonImages and by fileImage for the
// expected icons.
const QString kButtonDir = QStringLiteral(BREVIK_SOURCE_DIR "/resources/Skin/buttons/");

QToolButton *button(const QWidget *bar, const char *name)
{
    // Looks the button up by object name; returns nullptr when the bar has no button of that name.
    return bar->findChild<QToolButton *>(QLatin1String(name));
}

// Mouse events with explicit global positions: dragging is computed from those.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &globalPos)
{
    const QPointF local = widget->mapFromGlobal(QPointF(globalPos));
    // Moves carry no cause button but a held left button; a press has both; a release has a cause
    // button and nothing held.
    const Qt::MouseButton cause = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, QPointF(globalPos), cause, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QImage iconImage(const QToolButton *b)
{
    // Both sides are rendered at 20x20 and converted to ARGB32, so icon and file compare pixel by
    // pixel in one format.
    return b->icon().pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage fileImage(const char *name)
{
    return QImage(kButtonDir + QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
}

// A frameless window with the title bar on top, as the main window builds it.
class TitledWindow
{
public:
    TitledWindow()
        : window(nullptr, Qt::FramelessWindowHint)
        , bar(new CDialogTitle(&window))
    {
        // Non-dialog mode is the case where double-clicking maximises and the minimise button is
        // shown.
        bar->setDialogMode(false);
        bar->setButtonImages(kButtonDir, CDialogTitle::AllButtons);
        bar->setGeometry(0, 0, 400, 35);
        window.setGeometry(100, 120, 400, 300);
        window.show();
    }
    void drag(const QPoint &by)
    {
        // Each drag starts at (150, 15) inside the bar: a window at (100, 120) dragged by (30, 20)
        // ends at (130, 140).
        const QPoint start = bar->mapToGlobal(QPoint(150, 15));
        sendMouse(bar, QEvent::MouseButtonPress, start);
        sendMouse(bar, QEvent::MouseMove, start + by);
        sendMouse(bar, QEvent::MouseButtonRelease, start + by);
    }
    void doubleClick()
    {
        const QPoint at = bar->mapToGlobal(QPoint(150, 15));
        sendMouse(bar, QEvent::MouseButtonDblClick, at);
        sendMouse(bar, QEvent::MouseButtonRelease, at);
    }

    QWidget window;
    CDialogTitle *bar;
};

} // namespace

class TitleBarTest : public QObject
{
    Q_OBJECT
private slots:
    void placementFollowsMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("minShown");
        QTest::addColumn<bool>("maxShown");
        QTest::addColumn<bool>("closeShown");
        // Rows give the button mask, the bar width, and whether minimise, maximise and close are
        // expected to be visible.
        QTest::newRow("7: all three") << 7 << 300 << true << true << true;
        QTest::newRow("1: close only") << 1 << 300 << false << false << true;
        QTest::newRow("6: min and max") << 6 << 300 << true << true << false;
        QTest::newRow("7 on a wide bar") << 7 << 833 << true << true << true;
    }
    void placementFollowsMask()
    {
        QFETCH(int, mask);
        QFETCH(int, width);
        QWidget window;
        CDialogTitle bar(&window);
        bar.setButtonImages(kButtonDir, mask);
        bar.resize(width, 35);
        window.show();

        const QToolButton *close = button(&bar, "SysClose");
        const QToolButton *max = button(&bar, "SysMax");
        const QToolButton *min = button(&bar, "SysMin");
        QCOMPARE(close->size(), QSize(20, 20));
        // Layout from the right: a 5-pixel margin, 20-pixel buttons, 2-pixel gaps, y = 7. At width
        // 300, close is at 275, max at 253 and min at 231.
        QCOMPARE(close->pos(), QPoint(width - 5 - 20, 7));
        QCOMPARE(max->pos(), QPoint(width - 5 - 20 - 20 - 2, 7));
        // The expected positions are the same for every mask, so hiding a button leaves the others
        // in their slots.
        QCOMPARE(min->pos(), QPoint(width - 5 - 3 * 20 - 2 * 2, 7));
        QTEST(!min->isHidden(), "minShown");
        QTEST(!max->isHidden(), "maxShown");
        QTEST(!close->isHidden(), "closeShown");
        QCOMPARE(bar.objectName(), QStringLiteral("DlgTitleBar"));
    }

    void buttonsCentredVertically()
    {
        QWidget window;
        CDialogTitle bar(&window);
        bar.setButtonImages(kButtonDir, 7);
        bar.resize(200, 45);
        window.show();
        // (45 - 20) / 2 = 12: the buttons follow the bar's height.
        QCOMPARE(button(&bar, "SysClose")->y(), (45 - 20) / 2);
    }

    void titleBecomesWindowTitle()
    {
        QWidget window;
        CDialogTitle bar(&window);
        // The bar starts with this title; setTitle then copies the new title to the parent window.
        QCOMPARE(bar.title(), QStringLiteral("test title"));
        bar.setTitle(QStringLiteral("Brevik"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brevik"));
    }

    void dragRefusedWhileMaximized()
    {
        TitledWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.drag(QPoint(30, 20));
        QCOMPARE(w.window.pos(), QPoint(130, 140));

        QTest::mouseClick(button(w.bar, "SysMax"), Qt::LeftButton);
        QVERIFY(w.bar->isMaximized());
        const QRect maximized = w.window.screen()->availableGeometry();
        QCOMPARE(w.window.geometry(), maximized);
        // While maximised the drag changes nothing; restoring returns to the dragged geometry
        // (130, 140) rather than the constructor's position.
        w.drag(QPoint(40, 40));
        QCOMPARE(w.window.geometry(), maximized);

        QTest::mouseClick(button(w.bar, "SysMax"), Qt::LeftButton);
        QVERIFY(!w.bar->isMaximized());
        QCOMPARE(w.window.geometry(), QRect(130, 140, 400, 300));
        w.drag(QPoint(-10, 5));
        // A drag by (-10, 5) from (130, 140) lands at (120, 145), so dragging works again after
        // the restore.
        QCOMPARE(w.window.pos(), QPoint(120, 145));
    }

    void maxButtonShowsState()
    {
        TitledWindow w;
        QToolButton *max = button(w.bar, "SysMax");
        QVERIFY(max->isCheckable());
        QCOMPARE(iconImage(max), fileImage("sys_max.png"));

        QTest::mouseClick(max, Qt::LeftButton);
        // Checked means maximised: the icon switches to sys_normal.png and the tooltip to
        // "Normal".
        QVERIFY(max->isChecked());
        QCOMPARE(max->toolTip(), QStringLiteral("Normal"));
        QCOMPARE(iconImage(max), fileImage("sys_normal.png"));

        QTest::mouseClick(max, Qt::LeftButton);
        QVERIFY(!max->isChecked());
        QCOMPARE(max->toolTip(), QStringLiteral("Max"));
        QCOMPARE(iconImage(max), fileImage("sys_max.png"));
    }

    void doubleClickTogglesOutsideDialogMode()
    {
        TitledWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.doubleClick();
        QVERIFY(w.bar->isMaximized());
        QCOMPARE(w.window.geometry(), w.window.screen()->availableGeometry());
        w.doubleClick();
        QVERIFY(!w.bar->isMaximized());
        QCOMPARE(w.window.geometry(), QRect(100, 120, 400, 300));
    }

    void doubleClickIgnoredInDialogMode()
    {
        TitledWindow w;
        w.bar->setDialogMode(true);
        // Dialog mode hides the minimise button, and switching back to non-dialog mode shows it
        // again.
        QVERIFY(button(w.bar, "SysMin")->isHidden());
        w.doubleClick();
        QVERIFY(!w.bar->isMaximized());
        QCOMPARE(w.window.geometry(), QRect(100, 120, 400, 300));

        w.bar->setDialogMode(false);
        QVERIFY(!button(w.bar, "SysMin")->isHidden());
    }

    void closeHidesWindowAndSignals()
    {
        TitledWindow w;
        QSignalSpy closed(w.bar, &CDialogTitle::closed);
        QTest::mouseClick(button(w.bar, "SysClose"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(w.window.isHidden());
    }

    void dialogFrame_data()
    {
        QTest::addColumn<bool>("hideMax");
        QTest::newRow("with maximize") << false;
        QTest::newRow("maximize hidden") << true;
    }
    void dialogFrame()
    {
        QFETCH(bool, hideMax);
        // Arguments are the parent, the title, the button image folder, and whether to hide
        // maximise.
        CDialogWidget dialog(nullptr, QStringLiteral("Login"), kButtonDir, hideMax);
        auto *bar = dialog.titleBar();
        QCOMPARE(dialog.objectName(), QStringLiteral("CDialogWidget"));
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(bar->objectName(), QStringLiteral("DlgTitle"));
        QCOMPARE(bar->height(), 45);
        QVERIFY(bar->dialogMode());
        QVERIFY(button(bar, "SysMin")->isHidden());
        QCOMPARE(button(bar, "SysMax")->isHidden(), hideMax);
        QVERIFY(!button(bar, "SysClose")->isHidden());
    }

    void dialogCentredOnDesktopAndDoubleClickInert()
    {
        CDialogWidget dialog(nullptr, QStringLiteral("Login"), kButtonDir, false);
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect desktop = dialog.screen()->geometry();
        const QRect placed = dialog.geometry();
        // Expected top-left is half the leftover screen space on each axis, with no screen origin
        // added.
        QCOMPARE(placed.topLeft(), QPoint((desktop.width() - 300) / 2, (desktop.height() - 200) / 2));

        const QPoint at = dialog.titleBar()->mapToGlobal(QPoint(100, 20));
        sendMouse(dialog.titleBar(), QEvent::MouseButtonDblClick, at);
        sendMouse(dialog.titleBar(), QEvent::MouseButtonRelease, at);
        QVERIFY(!dialog.titleBar()->isMaximized());
        QCOMPARE(dialog.geometry(), placed);
    }

    void dialogCloseButtonCancels()
    {
        CDialogWidget dialog(nullptr, QStringLiteral("Login"), kButtonDir, true);
        // A starting result of -5 makes the check tell a real Rejected apart from an untouched
        // default.
        dialog.setResult(-5);
        // The click is queued so that it runs inside exec()'s event loop; exec() returns only
        // after the close button rejects the dialog.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTest::mouseClick(button(dialog.titleBar(), "SysClose"), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TitleBarTest)
#include "tst_titlebar.moc"
