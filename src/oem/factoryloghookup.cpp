#include "oem/factoryloghookup.h"

// Without a record log linked in, the folders count as unusable: a run that could not
// leave its factory records is refused rather than provisioning devices unrecorded.
FactoryLogHookup factoryLogHookup(const QString &appDir)
{
    Q_UNUSED(appDir);
    return {};
}
