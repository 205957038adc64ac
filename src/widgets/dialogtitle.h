// The concrete title bar of the main window and of every CDialogWidget.
#pragma once

#include "widgets/titlebar.h"

class CDialogTitle : public CTitleBar
{
    Q_OBJECT
public:
    // Button mask bits: which buttons stay visible.
    enum ButtonMask { CloseButton = 1, MaxButton = 2, MinButton = 4, AllButtons = 7 };

    explicit CDialogTitle(QWidget *parent);

    // Loads sys_min/sys_max/sys_cls from strDir, sizes the buttons and hides every
    // button whose mask bit is clear.
    void setButtonImages(const QString &strDir, int nMask);
    QString buttonImageDirectory() const { return m_imageDir; }
    void hideMaxButton();

signals:
    void closed();

public slots:
    void onMinimal() override;
    void onMaxNormal(bool checked) override;
    void onClose() override;

private:
    QString m_imageDir;
};
