/*
 * Turns an OnvifError into the operator's translated text under the "OnvifError" translation
 * context. Each kind picks its own sentence and fills in the detail or the HTTP status where that
 * kind carries one; None gives an empty string.
 */
#include "onvif/onviferror.h"

#include <QCoreApplication>

namespace brevik::onvif {

QString onvifErrorText(const OnvifError &e)
{
    switch (e.kind) {
    case OnvifError::Kind::None:
        return QString();
    case OnvifError::Kind::Unreachable:
        return QCoreApplication::translate("OnvifError", "Camera unreachable: %1").arg(e.detail);
    case OnvifError::Kind::NotAuthorized:
        return QCoreApplication::translate("OnvifError", "The camera refused the user name or password");
    case OnvifError::Kind::Fault:
        // A fault's Reason is shown as the camera sent it, untranslated; only an empty Reason
        // falls back to the generic sentence.
        return e.detail.isEmpty() ? QCoreApplication::translate("OnvifError", "The camera answered with a fault") : e.detail;
    case OnvifError::Kind::HttpStatus:
        return QCoreApplication::translate("OnvifError", "The camera answered HTTP %1").arg(e.status);
    case OnvifError::Kind::BadResponse:
        return QCoreApplication::translate("OnvifError", "The camera's answer is not understood: %1").arg(e.detail);
    case OnvifError::Kind::NoHttpUpgrade:
        return QCoreApplication::translate("OnvifError", "The camera offers no HTTP firmware upgrade; nothing uploaded");
    case OnvifError::Kind::UploadRefused:
        // With a detail, the status fills %1 and the detail %2 in turn: status 415 with the Reason
        // "bad image" gives "... (HTTP 415): bad image".
        return e.detail.isEmpty() ? QCoreApplication::translate("OnvifError", "The camera refused the firmware (HTTP %1)").arg(e.status)
                                  : QCoreApplication::translate("OnvifError", "The camera refused the firmware (HTTP %1): %2").arg(e.status).arg(e.detail);
    case OnvifError::Kind::NotBack:
        return QCoreApplication::translate("OnvifError", "The camera did not come back");
    case OnvifError::Kind::FileUnreadable:
        return QCoreApplication::translate("OnvifError", "Cannot read the firmware file: %1").arg(e.detail);
    case OnvifError::Kind::Stopped:
        return QCoreApplication::translate("OnvifError", "Stopped");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

} // namespace brevik::onvif
