#include "core/appdir.h"
#include "app/brevik.h"
#include "core/logfile.h"
#include "core/settings.h"
#include "app/startup.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
}

// SIGTERM (a session ending, a service manager) and SIGINT quit the event loop, so the window
// is destroyed as on a close and saves its settings. The handler only writes to a socket; the
// loop does the rest.
void quitOnStopSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        notifier->setEnabled(false);
        qInfo("stop signal: quitting");
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit fails like a full disk and takes the same rollback,
    // instead of killing the program half-way through a record line.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    // Field support reads the log; BREVIK_DEBUG also shows it on the terminal.
    installLogFile(applicationDirectory() + QLatin1String("/Logs"), QStringLiteral("brevik"),
                   !qEnvironmentVariableIsEmpty("BREVIK_DEBUG"));
    qInfo("brevik %s started, application directory %s, run-time data %s", BREVIK_VERSION,
          qPrintable(applicationDirectory()), qPrintable(runtimeDataDirectory()));

    // Read-only data (skin, images, translations) may live in the installed share folder,
    // apart from the files the program writes.
    const QString strDataDir = runtimeDataDirectory();
    installTranslations(app, Settings::text(Setting::Solution), strDataDir);

    quitOnStopSignals(app);
    CBrevik window;
    app.setStyleSheet(loadSkinStyleSheet(strDataDir));
    window.show();
    const int exitCode = app.exec();
    removeLogFile();
    return exitCode;
}
