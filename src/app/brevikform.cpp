/*
 * Builds the main window's widget tree in code: a zero-margin vertical layout stacks a title strip
 * (35 to 45 pixels high, holding a nested horizontal layout with 6-pixel spacing) above a main
 * frame whose own zero-margin layout holds a tab widget with its tabs on top. setupUi creates
 * every layout and widget under the given widget and keeps the pointers in the class's fields. It
 * then sets the translatable window title and connects slots by object name. retranslateUi sets
 * only the window title.
 */
#include "app/brevikform.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

void CBrevikClass::setupUi(QWidget *CBrevik)
{
    // A name the caller already gave the widget is kept; only an unnamed widget gets
    // "CBrevikClass".
    if (CBrevik->objectName().isEmpty())
        CBrevik->setObjectName(QStringLiteral("CBrevikClass"));
    CBrevik->resize(833, 626);

    verticalLayout_2 = new QVBoxLayout(CBrevik);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    titleFrame = new QFrame(CBrevik);
    titleFrame->setObjectName(QStringLiteral("titleFrame"));
    titleFrame->setMinimumSize(35, 35);
    // 16777215 is QWIDGETSIZE_MAX, so only the height is capped, at 45 pixels.
    titleFrame->setMaximumSize(16777215, 45);
    titleFrame->setFrameShape(QFrame::StyledPanel);
    titleFrame->setFrameShadow(QFrame::Raised);

    layoutTitle = new QHBoxLayout(titleFrame);
    layoutTitle->setSpacing(0);
    layoutTitle->setObjectName(QStringLiteral("layoutTitle"));
    layoutTitle->setContentsMargins(0, 0, 0, 0);
    // This layout has no parent widget; it belongs to layoutTitle once added, and nothing is put
    // into it here.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(6);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    layoutTitle->addLayout(horizontalLayout);
    verticalLayout_2->addWidget(titleFrame);

    mainFrame = new QFrame(CBrevik);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    mainFrame->setFrameShape(QFrame::StyledPanel);
    mainFrame->setFrameShadow(QFrame::Raised);

    verticalLayout = new QVBoxLayout(mainFrame);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    tabWidget = new QTabWidget(mainFrame);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::North);
    verticalLayout->addWidget(tabWidget);
    verticalLayout_2->addWidget(mainFrame);

    // Slots are connected last, after every child object above exists and has its name, since the
    // connection matches on those names.
    retranslateUi(CBrevik);
    QMetaObject::connectSlotsByName(CBrevik);
}

void CBrevikClass::retranslateUi(QWidget *CBrevik)
{
    CBrevik->setWindowTitle(QCoreApplication::translate("CBrevikClass", "CBrevik"));
}
