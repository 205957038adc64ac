// The message box on a real X display (Xvfb), with openbox as window manager and with none:
// real clicks (xdotool) on the overlay and then on the panel's button, and the colours the
// screen shows. The test starts the display and runs itself inside it.
#include "dimscenario.h"

#include <QCursor>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
const char kInDisplay[] = "--in-display";
}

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
        const Clicker xdotool = [](QWidget *, const QPoint &global) {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                                          QString::number(global.y())});
            // The click goes where the window system has seen the pointer arrive.
            static_cast<void>(QTest::qWaitFor([&] { return QCursor::pos() == global; }, 5000));
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        };
        const DimSeen seen = runDimScenario(light.get(), xdotool, screenPixel);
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
        for (const char *tool : {"xvfb-run", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool)));
        if (withWindowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/install-deps.sh installs it)");

        // The window manager is up once it has set its check window on the root.
        const QString script = withWindowManager
            ? QStringLiteral("openbox --sm-disable & wm=$!; n=0; "
                             "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do "
                             "n=$((n+1)); [ $n -gt 400 ] && { echo 'openbox did not start'; exit 3; }; sleep 0.05; done; "
                             "\"$@\"; rc=$?; kill $wm; exit $rc")
            : QStringLiteral("\"$@\"");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"),
                                               QStringLiteral("-screen 0 1024x768x24 -nolisten tcp"),
                                               QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                               QCoreApplication::applicationFilePath(), QLatin1String(kInDisplay)});
        QVERIFY(run.waitForStarted());
        QVERIFY2(run.waitForFinished(90000), "the test on the display did not end");
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : MessageBoxOnDisplay::overlayClickKeepsPanelInFront()"), output.constData());
    }
};

int main(int argc, char *argv[])
{
    QStringList args;
    bool inDisplay = false;
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], kInDisplay) == 0)
            inDisplay = true;
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (inDisplay) {
        QApplication app(argc, argv);
        MessageBoxOnDisplay test;
        return QTest::qExec(&test, QStringList{args.first()});
    }
    QApplication app(argc, argv);
    MessageBoxUnderX test;
    return QTest::qExec(&test, args);
}

#include "tst_messagebox_x11.moc"
