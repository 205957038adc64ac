#pragma once

#include <QDialog>

class UpgradeLogoWidget : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeLogoWidget(QWidget *parent = nullptr);
    ~UpgradeLogoWidget() override;
};
