#include "onvif/onviferror.h"

#include <QCoreApplication>

namespace brevik::onvif {

QString onvifErrorText(const OnvifError &e)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("OnvifError", text); };
    switch (e.kind) {
    case OnvifError::Kind::None:
        return QString();
    case OnvifError::Kind::Unreachable:
        return tr("Camera unreachable: %1").arg(e.detail);
    case OnvifError::Kind::NotAuthorized:
        return tr("The camera refused the user name or password");
    case OnvifError::Kind::Fault:
        return e.detail.isEmpty() ? tr("The camera answered with a fault") : e.detail;
    case OnvifError::Kind::HttpStatus:
        return tr("The camera answered HTTP %1").arg(e.status);
    case OnvifError::Kind::BadResponse:
        return tr("The camera's answer is not understood: %1").arg(e.detail);
    case OnvifError::Kind::NoHttpUpgrade:
        return tr("The camera offers no HTTP firmware upgrade; nothing uploaded");
    case OnvifError::Kind::UploadRefused:
        return e.detail.isEmpty() ? tr("The camera refused the firmware (HTTP %1)").arg(e.status)
                                  : tr("The camera refused the firmware (HTTP %1): %2").arg(e.status).arg(e.detail);
    case OnvifError::Kind::NotBack:
        return tr("The camera did not come back");
    case OnvifError::Kind::FileUnreadable:
        return tr("Cannot read the firmware file: %1").arg(e.detail);
    case OnvifError::Kind::Stopped:
        return tr("Stopped");
    }
    return QString();
}

} // namespace brevik::onvif
