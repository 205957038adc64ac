/*
 * Adds the Folder… button and a summary label to an upgrade tab and inspects the chosen folder.
 * choose() asks for a folder, writes it into the file field and runs inspect(). inspect() shows
 * either the package count or the refusal, followed by the skipped files. active() holds only
 * while the file field still reads the chosen folder, so editing the field or picking a single
 * file ends folder mode.
 */
#include "upgrade/folderchoice.h"

#include "core/settings.h"
#include "upgrade/packageinspection.h"
#include "widgets/filechooser.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Lists the texts so the translation tools find them; the calls below translate them at run time
// in the caller's context.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Folder…"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Choose a folder of upgrade files: each device gets the one for its hardware"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Choose a folder of upgrade files"),
};
} // namespace

PackageFolderChoice::PackageFolderChoice(QBoxLayout *outer, QBoxLayout *fileRow, QPushButton *browse,
                                         QLineEdit *fileName, const char *context, QWidget *tab)
    : QObject(tab)
    , m_context(context)
    , m_tab(tab)
    , m_fileName(fileName)
    , m_button(new QPushButton(QCoreApplication::translate(context, "Folder…"), tab))
    , m_summary(new QLabel(tab))
{
    m_button->setObjectName(QStringLiteral("folderBtn"));
    m_button->setToolTip(
        QCoreApplication::translate(context, "Choose a folder of upgrade files: each device gets the one for its hardware"));
    fileRow->insertWidget(fileRow->indexOf(browse) + 1, m_button);
    m_summary->setObjectName(QStringLiteral("folderSummary"));
    m_summary->setTextFormat(Qt::PlainText);  // file names are the folder's, not markup
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->hide();
    outer->insertWidget(outer->indexOf(fileRow) + 1, m_summary);
    connect(m_button, &QPushButton::clicked, this, &PackageFolderChoice::choose);
}

bool PackageFolderChoice::active() const
{
    return !m_folder.isEmpty() && m_fileName->text() == m_folder;
}

void PackageFolderChoice::clear()
{
    m_folder.clear();
    m_summary->hide();
}

void PackageFolderChoice::choose()
{
    const QString folder = chooseFolderToOpen(m_tab, QCoreApplication::translate(m_context, "Choose a folder of upgrade files"),
                                              Setting::FolderUpgradeFile);
    if (folder.isEmpty())
        return;
    m_folder = folder;
    m_fileName->setText(folder);
    // The refusal is not needed here, because the summary label already shows it.
    QString refusal;
    inspect(&refusal);
}

std::shared_ptr<const PackageFolder> PackageFolderChoice::inspect(QString *refusal)
{
    // A fresh inspection on each call, so files changed since choose() are read again before a
    // batch uses them.
    auto folder = std::make_shared<PackageFolder>(inspectPackageFolder(m_folder, scratchDirectory()));
    *refusal = folder->refusal(m_context);
    QStringList lines{refusal->isEmpty() ? folder->countText(m_context) : *refusal};
    lines += folder->skippedTexts(m_context);
    m_summary->setText(lines.join(QLatin1Char('\n')));
    m_summary->show();
    if (!refusal->isEmpty())
        return nullptr;
    return folder;
}
