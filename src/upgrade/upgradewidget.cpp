#include "upgrade/upgradewidget.h"

#include "sdk/sdk.h"

UpgradeWidget::UpgradeWidget(QWidget *parent)
    : QDialog(parent)
{
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

UpgradeWidget::~UpgradeWidget()
{
    SdkCleanup();
}
