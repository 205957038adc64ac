// The "Line mode" switch of a tab and the day's count beside it. Texts are translated in
// the tab's own context, so each tab lists "Line mode", its tool tip and
// "today: %1 succeeded, %2 failed" for translation.
#pragma once

#include "core/linedaycount.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QWidget;

struct LineControls {
    QCheckBox *lineSwitch = nullptr;  // object name "lineSwitch"
    QLabel *count = nullptr;          // object name "lineCount"
};

// Appends the switch and the count to `row`.
LineControls addLineControls(QWidget *tab, QBoxLayout *row, const char *context, const char *toolTip);
void showLineDayCount(QLabel *label, const char *context, const LineDayCount &count);
// Puts the switch back off without telling its own slot (a line that was refused).
void switchBackOff(QCheckBox *lineSwitch);
