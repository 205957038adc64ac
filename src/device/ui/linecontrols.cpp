/*
 * Builds a tab's line-mode switch and day-count label, fills the label from a LineDayCount, and
 * resets the switch, translating every text in the caller's context.
 */
#include "device/ui/linecontrols.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalBlocker>

LineControls addLineControls(QWidget *tab, QBoxLayout *row, const char *context, const char *toolTip)
{
    LineControls controls;
    controls.lineSwitch = new QCheckBox(QCoreApplication::translate(context, "Line mode"), tab);
    controls.lineSwitch->setObjectName(QStringLiteral("lineSwitch"));
    controls.lineSwitch->setToolTip(QCoreApplication::translate(context, toolTip));
    controls.count = new QLabel(tab);
    controls.count->setObjectName(QStringLiteral("lineCount"));
    row->addWidget(controls.lineSwitch);
    row->addWidget(controls.count);
    return controls;
}

void showLineDayCount(QLabel *label, const char *context, const LineDayCount &count)
{
    label->setText(QCoreApplication::translate(context, "today: %1 succeeded, %2 failed")
                       .arg(count.succeeded)
                       .arg(count.failed));
}

void switchBackOff(QCheckBox *lineSwitch)
{
    // Blocking the switch's signals keeps the toggled signal from reaching the tab's own slot
    // while the switch is put back off.
    const QSignalBlocker quiet(lineSwitch);
    lineSwitch->setChecked(false);
}
