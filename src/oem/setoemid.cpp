#include "oem/setoemid.h"

#include "sdk/sdk.h"

SetOEMID::SetOEMID(QWidget *parent)
    : QDialog(parent)
{
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

SetOEMID::~SetOEMID()
{
    SdkCleanup();
}
