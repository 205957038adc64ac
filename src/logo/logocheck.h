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

enum class LogoSlot { Boot, Loss, Close, Blind };

struct LogoCheckResult {
    // What was measured when a picture failed; the message says which rule it broke.
    enum class Reason {
        None,
        Unreadable,     // missing, not a regular file, or empty
        TooLarge,       // bytes, more than limit
        NotJpeg,        // does not start as a JPEG file
        BadJpeg,        // starts as one, but does not decode
        NotGif,         // no GIF87a/GIF89a signature
        BadGif,         // the signature is there, the rest does not decode
        BadResolution,  // width (rounded down to even) x height
    };
    bool ok = false;
    // The English text to show, untranslated; the logo tab translates it in the
    // "UpgradeLogoWidget" context.
    const char *message = nullptr;
    Reason reason = Reason::None;
    qint64 bytes = 0;
    qint64 limit = 0;
    int width = 0;
    int height = 0;
};

constexpr qint64 kMaxBootLogoBytes = 120000;
constexpr int kMaxBootLogoWidth = 800;
constexpr int kMaxBootLogoHeight = 600;

// Stops at the first failing picture; on success the message is "Logo meets requirements".
LogoCheckResult checkLogos(const LogoPaths &paths);
// One picture as its slot requires; an empty path fails only for the boot logo.
LogoCheckResult checkLogo(LogoSlot slot, const QString &path);
// The measured reason in words ("1024 × 768, more than 800 × 600"), translated in the
// "UpgradeLogoWidget" context; empty when there is none.
QString logoCheckReasonText(const LogoCheckResult &result);
