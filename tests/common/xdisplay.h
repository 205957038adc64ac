// GUI tests on a real X display: the test program starts Xvfb (with openbox as window
// manager, or with none) and runs itself inside it with a marker argument; inside, xdotool
// moves the pointer and clicks, and xwininfo says where the window system shows a window.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <initializer_list>

namespace xdisplay {

inline const char kInDisplay[] = "--in-display";

// The tools the display run needs, or the first one missing.
inline QString missingTool(bool withWindowManager)
{
    for (const char *tool : {"xvfb-run", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QLatin1String(tool);
    if (withWindowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return QStringLiteral("openbox");
    return {};
}

struct DisplayRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs this program with kInDisplay on a fresh 1024x768 display; the window manager is up
// before the program starts (it has set its check window on the root).
inline DisplayRun runInDisplay(bool withWindowManager, int timeoutMs = 90000)
{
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
                                           QStringLiteral("-screen 0 1024x768x24 -nolisten tcp"), QStringLiteral("sh"),
                                           QStringLiteral("-c"), script, QStringLiteral("sh"),
                                           QCoreApplication::applicationFilePath(), QLatin1String(kInDisplay)});
    DisplayRun result;
    if (!run.waitForStarted())
        return result;
    result.finished = run.waitForFinished(timeoutMs);
    if (!result.finished) {
        run.kill();
        run.waitForFinished();
    }
    result.output = run.readAll();
    result.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    return result;
}

// The outer test's body: runs the program on a display and checks that each of `tests`
// (functions of the class `testClass` that runs inside) passed there.
inline void checkOnDisplay(bool withWindowManager, const char *testClass, std::initializer_list<const char *> tests,
                           int timeoutMs = 90000)
{
    if (const QString tool = missingTool(withWindowManager); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool)));
    const DisplayRun run = runInDisplay(withWindowManager, timeoutMs);
    QVERIFY2(run.finished, "the test on the display did not end");
    QVERIFY2(run.exitCode == 0, run.output.constData());
    for (const char *test : tests)
        QVERIFY2(run.output.contains(QByteArray("PASS   : ") + testClass + "::" + test + "()"), run.output.constData());
}

// main(): with kInDisplay the tests of Inside run (on the display), otherwise those of
// Outside, which start the display.
template <typename Inside, typename Outside>
int displayTestMain(int argc, char *argv[])
{
    QStringList args;
    bool inDisplay = false;
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], kInDisplay) == 0)
            inDisplay = true;
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    QApplication app(argc, argv);
    if (inDisplay) {
        Inside test;
        return QTest::qExec(&test, QStringList{args.first()});
    }
    Outside test;
    return QTest::qExec(&test, args);
}

// Moves the pointer there, waits until the window system has seen it arrive, and clicks.
inline void clickAt(const QPoint &global)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                                  QString::number(global.y())});
    static_cast<void>(QTest::qWaitFor([&] { return QCursor::pos() == global; }, 5000));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

inline QRect shownGeometry(const QWidget *w);

// What the display shows at a point, whoever painted it.
inline QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Where the window system shows the widget's window, not where Qt last heard it was: a window
// manager may place a new window after Qt has mapped it.
inline void clickOn(const QWidget *w)
{
    const QWidget *window = w->window();
    QRect shown;
    static_cast<void>(QTest::qWaitFor([&] { return !(shown = shownGeometry(window)).isNull(); }, 5000));
    static_cast<void>(QTest::qWaitForWindowActive(const_cast<QWidget *>(window), 2000));
    const QPoint inWindow = w->mapTo(window, w->rect().center());
    clickAt(shown.isNull() ? w->mapToGlobal(w->rect().center()) : shown.topLeft() + inWindow);
}

// Where the window system shows a window: its absolute position and size; null while it
// is not mapped.
inline QRect shownGeometry(const QWidget *w)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
    if (!info.waitForFinished(10000))
        return {};
    const QString out = QString::fromLocal8Bit(info.readAll());
    if (!out.contains(QLatin1String("IsViewable")))
        return {};
    const auto value = [&](const char *label) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return re.match(out).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

} // namespace xdisplay
