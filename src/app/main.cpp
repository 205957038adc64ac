#include "core/appdir.h"
#include "app/brevik.h"
#include "core/settings.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString strAppDir = applicationDirectory();

    installTranslations(app, Settings::text(Setting::Solution), strAppDir);

    CBrevik window;
    app.setStyleSheet(loadSkinStyleSheet(strAppDir));
    window.show();
    return app.exec();
}
