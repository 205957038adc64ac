#include "logo/upgradelogowidget.h"

#include "sdk/sdk.h"

UpgradeLogoWidget::UpgradeLogoWidget(QWidget *parent)
    : QDialog(parent)
{
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

UpgradeLogoWidget::~UpgradeLogoWidget()
{
    SdkCleanup();
}
