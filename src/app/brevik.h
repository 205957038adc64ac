// The program's only top-level window: a frameless window with the custom title bar above
// the three working tabs. It owns the process-wide start and end of the device library.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class CBrevikClass;
}

class CDialogTitle;
class QTabWidget;
class SetOEMID;
class UpgradeLogoWidget;
class UpgradeWidget;

class CBrevik : public QWidget
{
    Q_OBJECT
public:
    // Tab indexes, also the meaning of the saved UpgradeInfo/nCurrentIndex.
    enum Tab { LogoTab = 0, UpgradeTab = 1, OemIdTab = 2 };

    explicit CBrevik(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Releases the device library and saves the current tab.
    ~CBrevik() override;

    CDialogTitle *titleBar() const { return m_titleBar; }
    QTabWidget *tabWidget() const;

public slots:
    void onClose();

private:
    // The form (brevikform.ui).
    std::unique_ptr<Ui::CBrevikClass> ui;
    QString m_strAppDir;
    CDialogTitle *m_titleBar = nullptr;
    UpgradeLogoWidget *m_logoWidget = nullptr;
    UpgradeWidget *m_upgradeWidget = nullptr;
    SetOEMID *m_oemWidget = nullptr;
};
