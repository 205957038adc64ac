#pragma once

#include "app/brevik.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QApplication;
class QWidget;

// The main window as the program shows it: translations and skin come from the run-time
// data folder, where the program reads them (BREVIK_APP_DIR may name a scratch folder that
// has neither), and the skin is applied once the window is built. An empty size keeps the
// window's own; no solution means the one in the settings ("" is English).
std::unique_ptr<CBrevik> openProgramWindow(QApplication &app, int tab, QSize size = {},
                                           const std::optional<QString> &solution = std::nullopt);

// Saves a picture of the widget and says so on standard output.
bool savePicture(QWidget &widget, const QString &path);
