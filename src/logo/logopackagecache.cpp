#include "logo/logopackagecache.h"

#include "core/regularfile.h"
#include "core/replacefile.h"
#include "upgrade/ziputil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// The builder writes the app-link file from two short links; anything longer is not its.
constexpr qint64 kMaxAppLinkBytes = 64 * 1024;

// Written aside and renamed into place, like the builder's own packages: an upload that
// opened the file of that name keeps its bytes, and a failed copy leaves nothing half-way.
bool copyInPlace(const QString &from, const QString &to)
{
    return replaceFile(to, partialPathFor(to), [&from](const QString &partial) { return QFile::copy(from, partial); });
}

// A second name for the same bytes; a copy where the file system has no hard links.
bool linkOrCopy(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return copyInPlace(from, to);
}

} // namespace

std::optional<LogoPackageContent> logoPackageContent(const LogoPackageBuilder &builder)
{
    if (!builder.stagingOk())
        return std::nullopt;
    const LogoUpgradeInfo &info = builder.upgradeInfo();
    const QString appLinkFile = builder.appDir() + QStringLiteral("/Logo/") + QLatin1String(kAppLinkFileName);
    LogoPackageContent c;
    c.hardware = deviceText(info.hardwareName);
    c.vendor = deviceText(info.vendorName);
    const LogoArea area = chooseLogoArea(info);
    c.areaStart = area.start;
    c.areaEnd = area.end;
    c.squashfs = selectsSquashfs(info);

    const int fd = openRegularFile(appLinkFile);
    if (fd < 0) {
        if (errno == ENOENT)
            return c;
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray text = file.read(kMaxAppLinkBytes + 1);
    if (text.size() > kMaxAppLinkBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    c.appLink = text;
    return c;
}

void LogoPackageCache::reset(const QString &keepDir)
{
    m_keepDir = keepDir;
    m_entries.clear();
    m_kept.clear();
    m_held.clear();
    deleteDirectory(keepDir);
}

QString LogoPackageCache::keptPath(std::size_t entry, const QString &name) const
{
    return QStringLiteral("%1/%2/%3").arg(m_keepDir).arg(entry).arg(name);
}

bool LogoPackageCache::keeps(const QString &path) const
{
    return !m_keepDir.isEmpty() && path.startsWith(m_keepDir + QLatin1Char('/'));
}

QString LogoPackageCache::find(const LogoPackageContent &content, const QString &wanted, bool upload)
{
    const auto it = m_entries.find(content);
    if (it == m_entries.end())
        return {};
    const std::size_t entry = it->second;
    const QString target = upload ? keptPath(entry, QFileInfo(wanted).fileName()) : wanted;
    const auto held = m_held.find(target);
    if (held != m_held.end() && held->second == entry)
        return target;
    if (!copyInPlace(m_kept[entry], target))
        return {};
    m_held[target] = entry;
    return target;
}

QString LogoPackageCache::add(const LogoPackageContent &content, const QString &built, bool upload)
{
    // Whatever the name held before, it holds this build now.
    m_held.erase(built);
    const std::size_t entry = m_kept.size();
    const QString kept = keptPath(entry, QFileInfo(built).fileName());
    if (!QDir().mkpath(QFileInfo(kept).path()))
        return built;
    // An upload reads the kept file, which no later build replaces; the operator's file
    // stays at its name, with the kept one as the source of later copies.
    const bool keptOk = upload ? std::rename(QFile::encodeName(built).constData(), QFile::encodeName(kept).constData()) == 0
                               : linkOrCopy(built, kept);
    if (!keptOk)
        return built;
    m_entries[content] = entry;
    m_kept.push_back(kept);
    const QString given = upload ? kept : built;
    m_held[given] = entry;
    return given;
}
