// The upgrade tab's "Folder…" button: a folder of packages instead of one file, and the line
// under the file row that says what the folder holds before any device is touched.
#pragma once

#include "upgrade/packagefolder.h"

#include <QObject>
#include <QString>

#include <memory>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class PackageFolderChoice : public QObject
{
    Q_OBJECT
public:
    // Puts the button after `browse` in `fileRow` and the line below `fileRow` in `outer`;
    // the chosen folder is shown in `fileName`. Texts are translated in `context`.
    PackageFolderChoice(QBoxLayout *outer, QBoxLayout *fileRow, QPushButton *browse, QLineEdit *fileName,
                        const char *context, QWidget *tab);

    // A folder is chosen, and the file field still shows it.
    bool active() const;
    // A single file was chosen instead.
    void clear();
    // Inspects every package of the folder once and shows the outcome; null with the
    // operator's text in `refusal` when the folder is refused.
    std::shared_ptr<const PackageFolder> inspect(QString *refusal);

    QPushButton *button() const { return m_button; }
    QLabel *summary() const { return m_summary; }

private:
    void choose();

    const char *const m_context;
    QWidget *m_tab;
    QLineEdit *m_fileName;
    QPushButton *m_button;
    QLabel *m_summary;
    QString m_folder;
};
