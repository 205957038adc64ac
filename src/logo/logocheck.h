// The check that runs before a logo package is built: the boot logo is mandatory and
// limited in size and resolution, the other three pictures only have to decode.
#pragma once

#include <QString>

struct LogoPaths {
    QString boot;   // JPEG, mandatory
    QString loss;   // GIF, video-loss (channel background) logo, optional
    QString close;  // JPEG, shutdown logo, optional
    QString blind;  // GIF, optional
};

struct LogoCheckResult {
    bool ok = false;
    // The English text to show, untranslated; the logo tab translates it in the
    // "UpgradeLogoWidget" context.
    const char *message = nullptr;
};

constexpr qint64 kMaxBootLogoBytes = 120000;
constexpr int kMaxBootLogoWidth = 800;
constexpr int kMaxBootLogoHeight = 600;

// Stops at the first failing picture; on success the message is "Logo meets requirements".
LogoCheckResult checkLogos(const LogoPaths &paths);
