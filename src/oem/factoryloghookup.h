// The one place where provisioning meets the factory record log: the tab and
// `brevikctl provision` both take from here whether the record folders are usable and
// the writer that appends one record after a verified write.
#pragma once

#include "oem/oemprovisioner.h"

#include <QString>

struct FactoryLogHookup {
    bool dirsOk = false;  // false refuses every run with "Create uploaddir failed"
    RecordWriter writer;
    RecordCheck check;    // asked before an OEM ID is written
};

// Prepares the record folders under the application directory and returns the writer.
FactoryLogHookup factoryLogHookup(const QString &appDir);
