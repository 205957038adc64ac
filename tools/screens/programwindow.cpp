/*
 * Builds the program's main window for pictures and grabs widgets to image files. Translations are
 * installed before the window is created, and the skin is applied after.
 */
#include "programwindow.h"

#include "app/startup.h"
#include "core/appdir.h"
#include "core/settings.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>

std::unique_ptr<CBrevik> openProgramWindow(QApplication &app, int tab, QSize size,
                                           const std::optional<QString> &solution)
{
    const QString dataDir = runtimeDataDirectory();
    installTranslations(app, solution.value_or(Settings::text(Setting::Solution)), dataDir);
    auto window = std::make_unique<CBrevik>();
    app.setStyleSheet(loadSkinStyleSheet(dataDir));
    // An invalid default QSize leaves the window at its own size.
    if (size.isValid())
        window->resize(size);
    window->show();
    // The tab is chosen after show.
    window->tabWidget()->setCurrentIndex(tab);
    return window;
}

bool savePicture(QWidget &widget, const QString &path)
{
    const bool ok = widget.grab().save(path);
    // Reports the outcome either way; the caller decides what a failure means.
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}
