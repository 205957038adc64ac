// The packages of one logo batch, by their content: devices whose packages would come out
// the same byte for byte share one build. The content is everything the builder puts into
// the package that differs from device to device; the pictures are placed once for the
// whole batch, so a cache lives for one batch only.
//
// Thread contract: used by the batch's starters one at a time, in their build turn.
#pragma once

#include "logo/logopackage.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

struct LogoPackageContent {
    QByteArray hardware;
    QByteArray vendor;
    std::uint32_t areaStart = 0;
    std::uint32_t areaEnd = 0;
    bool squashfs = false;
    std::optional<QByteArray> appLink;  // the app-link file in the image, if there is one

    bool operator<(const LogoPackageContent &o) const
    {
        return std::tie(hardware, vendor, areaStart, areaEnd, squashfs, appLink)
            < std::tie(o.hardware, o.vendor, o.areaStart, o.areaEnd, o.squashfs, o.appLink);
    }
};

// The content the builder's next build makes from its logo-area answer and its staging
// tree's app-link file (absent: no link in the image). nullopt when that file cannot be
// read, or when the staging failed: the tree may then hold what an earlier build left.
std::optional<LogoPackageContent> logoPackageContent(const LogoPackageBuilder &builder);

class LogoPackageCache
{
public:
    // Forgets every package and empties keepDir, where the built packages are kept while
    // later builds replace the files of their names.
    void reset(const QString &keepDir);

    // The file a device gets for content, or an empty string when the content was not built
    // in this batch (or its copy could not be written). For an upload (burn mode) a kept
    // file with wanted's name; for the operator the file at wanted itself, written unless it
    // already holds this content.
    QString find(const LogoPackageContent &content, const QString &wanted, bool upload);
    // Takes a package just built at `built` for content and returns the file the device
    // gets: the kept one for an upload, `built` for the operator. A package that cannot be
    // kept is not shared, and its device gets `built` as before.
    QString add(const LogoPackageContent &content, const QString &built, bool upload);

    // The file is one this batch keeps: no later build of the batch replaces it.
    bool keeps(const QString &path) const;

private:
    QString keptPath(std::size_t entry, const QString &name) const;

    QString m_keepDir;
    std::map<LogoPackageContent, std::size_t> m_entries;  // content -> index into m_kept
    std::vector<QString> m_kept;                         // the first kept file of each content
    std::map<QString, std::size_t> m_held;               // files written this batch -> content
};
