// The message box on a real X display (Xvfb), with openbox as window manager and with none:
// real clicks (xdotool) on the overlay and then on the panel's button, and the colours the
// screen shows. The test starts the display and runs itself inside it.
#include "dimscenario.h"

#include "common/xdisplay.h"

// Runs inside the display.
class MessageBoxOnDisplay : public QObject
{
    Q_OBJECT
private slots:
    void overlayClickKeepsPanelInFront()
    {
        std::unique_ptr<QWidget> light = lightWindow();
        light->show();
        QVERIFY(QTest::qWaitForWindowExposed(light.get()));
        light->activateWindow();
        const Clicker xdotool = [](QWidget *, const QPoint &global) { xdisplay::clickAt(global); };
        const DimSeen seen = runDimScenario(light.get(), xdotool,
                                             [](CMessageBox *, const QPoint &p) { return xdisplay::screenPixel(p); });
        QVERIFY(seen.boxUp);
        QVERIFY2(seen.panelPixel.lightness() > 225, qPrintable("panel not in front: " + seen.panelPixel.name()));
        QVERIFY(seen.panelFocusedAfterOverlayClick);
        QVERIFY2(seen.overlayPixel.lightness() > 80 && seen.overlayPixel.lightness() < 180,
                 qPrintable("overlay: " + seen.overlayPixel.name()));
        QCOMPARE(seen.result, 1);
    }
};

// Starts Xvfb (and the window manager) and the test above inside it.
class MessageBoxUnderX : public QObject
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
        xdisplay::checkOnDisplay(withWindowManager, "MessageBoxOnDisplay", {"overlayClickKeepsPanelInFront"});
    }
};

int main(int argc, char *argv[])
{
    return xdisplay::displayTestMain<MessageBoxOnDisplay, MessageBoxUnderX>(argc, argv);
}

#include "tst_messagebox_x11.moc"
