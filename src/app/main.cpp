#include "core/appdir.h"
#include "app/brevik.h"
#include "core/logfile.h"
#include "core/settings.h"
#include "app/startup.h"

#include <QApplication>
#include <QThread>

int main(int argc, char *argv[])
{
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

    CBrevik window;
    app.setStyleSheet(loadSkinStyleSheet(strDataDir));
    window.show();
    const int exitCode = app.exec();
    removeLogFile();
    return exitCode;
}
