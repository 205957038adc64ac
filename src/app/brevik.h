// The program's only top-level window: a frameless window with the custom title bar above
// the working tabs. It owns the process-wide start and end of the device library.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class CBrevikClass;
}

class CDialogTitle;
class OnvifTab;
class QTabWidget;
class SetOEMID;
class UpgradeLogoWidget;
class UpgradeWidget;

class CBrevik : public QWidget
{
    Q_OBJECT
public:
    // Tab indexes, also the meaning of the saved UpgradeInfo/nCurrentIndex.
    enum Tab { LogoTab = 0, UpgradeTab = 1, OemIdTab = 2, OnvifCameraTab = 3 };

    explicit CBrevik(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Releases the device library and saves the current tab.
    ~CBrevik() override;

    CDialogTitle *titleBar() const { return m_titleBar; }
    QTabWidget *tabWidget() const;

    // Devices of the tabs' batches that have not ended yet.
    int devicesStillUpgrading() const;
    // The smallest size at which no control of any tab overlaps another, in either language.
    static QSize minimumWindowSize();

public slots:
    // Ends the program, after asking when devices are still being upgraded.
    void onClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // True when nothing runs or the operator agreed to close anyway.
    bool mayClose();
    // The place, size and maximised state of the last run, where a screen still shows them.
    void restorePlacement();
    void savePlacement() const;
    // Says a tab's batch result in the window title (and alerts) while the window is not active.
    void announceBatch(const QString &tab, int succeeded, int failed);

    // The form (brevikform.ui).
    std::unique_ptr<Ui::CBrevikClass> ui;
    QString m_strAppDir;
    CDialogTitle *m_titleBar = nullptr;
    UpgradeLogoWidget *m_logoWidget = nullptr;
    UpgradeWidget *m_upgradeWidget = nullptr;
    SetOEMID *m_oemWidget = nullptr;
    OnvifTab *m_onvifWidget = nullptr;
    QString m_title;  // the title without a batch announcement
};
