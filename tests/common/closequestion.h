// The main window's close question across a one-device batch: while the device is still
// being upgraded the window asks and stays on Cancel; once the batch has ended, its title
// names the tab's result (the window is not active in a test) and it closes without a word.
#pragma once

#include "app/brevik.h"
#include "common/dialogdriver.h"

#include <QTest>

inline void checkCloseAcrossOneDeviceBatch(CBrevik &w, const QString &tab, int endWaitMs)
{
    const QString title = w.windowTitle();
    QString asked;
    answerNextBox(QStringLiteral("Cancel"), &asked);
    QVERIFY(!w.close());
    QCOMPARE(asked, QStringLiteral("Devices still being upgraded: 1. Closing now may leave them unusable. Close anyway?"));

    QTRY_COMPARE_WITH_TIMEOUT(w.devicesStillUpgrading(), 0, endWaitMs);
    QTRY_COMPARE(w.windowTitle(), tab + QStringLiteral(": 1 succeeded, 0 failed - ") + title);
    BoxAnswerer none;
    QVERIFY(w.close());
    QVERIFY(none.shown.isEmpty());
}
