// Why an ONVIF operation on one camera ended without success. The engine reports the kind
// and what the camera said; onvifErrorText() makes the operator's text at the edge.
#pragma once

#include <QString>

namespace brevik::onvif {

struct OnvifError {
    enum class Kind {
        None,
        Unreachable,    // detail: the transfer library's reason
        NotAuthorized,  // a ter:NotAuthorized fault, or 401 after HTTP Digest
        Fault,          // detail: the SOAP fault's Reason text
        HttpStatus,     // status: an HTTP status without a SOAP fault
        BadResponse,    // detail: what was wrong with it
        NoHttpUpgrade,  // the camera offers no HTTP firmware upgrade
        UploadRefused,  // status: the upload's HTTP status; detail: a fault's Reason, if any
        NotBack,        // the camera did not come back after the upgrade
        FileUnreadable, // detail: the system's reason
        Stopped,        // the batch was stopped
    };
    Kind kind = Kind::None;
    QString detail;
    int status = 0;

    explicit operator bool() const { return kind != Kind::None; }
    static OnvifError of(Kind k, const QString &detail = QString(), int status = 0)
    {
        return {k, detail, status};
    }
};

QString onvifErrorText(const OnvifError &error);

} // namespace brevik::onvif
