#pragma once

#include <QDialog>

class UpgradeWidget : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeWidget(QWidget *parent = nullptr);
    ~UpgradeWidget() override;
};
