#pragma once

#include <QString>

// Directory every file the program writes or keeps is found in (Config.ini, limit.ini,
// Temp, the logo staging tree, license.db, oemidupload, Logs), without a trailing
// separator: BREVIK_APP_DIR when set; else the executable's directory when it is writable
// and not an installed layout (the program runs in place from its build folder); else the
// user's data folder for the program (~/.local/share/brevik), created on first use.
QString applicationDirectory();

// Directory of the read-only run-time data (skin, Skin/buttons, language): the
// application directory when it holds a skin, else the executable's directory when it
// does, else the installed share folder beside the executable's (../share/brevik), else
// the application directory.
QString runtimeDataDirectory();
