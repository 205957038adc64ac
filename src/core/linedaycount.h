// The day's count of a tab's line mode, kept in the settings so a restart of the program
// (or a new tab) goes on counting the same day; the first end of a new day starts afresh.
#pragma once

#include "core/settings.h"

#include <QDate>

#include <algorithm>

struct LineDayCount {
    int succeeded = 0;
    int failed = 0;
};

struct LineDayKeys {
    Setting day;
    Setting succeeded;
    Setting failed;
};

LineDayCount readLineDayCount(const LineDayKeys &keys, const QDate &today = QDate::currentDate());
// Counts one device's end; returns the day's count with it.
LineDayCount addLineDayEnd(const LineDayKeys &keys, bool success, const QDate &today = QDate::currentDate());
