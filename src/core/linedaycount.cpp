/*
 * Reads and advances a day's line count stored under three settings keys; a stored day other than
 * today's ISO date makes the count read as zero.
 */
#include "core/linedaycount.h"

namespace {
QString dayText(const QDate &day)
{
    return day.toString(Qt::ISODate);
}
} // namespace

LineDayCount readLineDayCount(const LineDayKeys &keys, const QDate &today)
{
    if (Settings::text(keys.day) != dayText(today))
        return {};
    // A hand-edited count below zero reads as none.
    return {std::max(0, Settings::integer(keys.succeeded)), std::max(0, Settings::integer(keys.failed))};
}

LineDayCount addLineDayEnd(const LineDayKeys &keys, bool success, const QDate &today)
{
    LineDayCount count = readLineDayCount(keys, today);
    // All three keys are written, so the first end of a new day stores today and starts the count
    // at 0+1.
    ++(success ? count.succeeded : count.failed);
    Settings::setValue(keys.day, dayText(today));
    Settings::setValue(keys.succeeded, count.succeeded);
    Settings::setValue(keys.failed, count.failed);
    return count;
}
