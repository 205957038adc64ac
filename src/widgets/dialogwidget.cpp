/*
 * A frameless QDialog with a vertical layout that holds a CDialogTitle fixed at 45 px on top and,
 * below it, whatever addWidget adds, in order. The title bar is given all three buttons and can
 * lose maximize on request. Each time the dialog is shown it centres itself on its screen.
 */
#include "widgets/dialogwidget.h"

#include "widgets/dialogtitle.h"

#include <QScreen>
#include <QVBoxLayout>

CDialogWidget::CDialogWidget(QWidget *parent, const QString &strTitle, const QString &strButtonDir,
                             bool bHideMaxButton)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CDialogWidget"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_titleBar = new CDialogTitle(this);
    m_titleBar->setDialogMode(true);
    m_titleBar->setTitleColor(Qt::black);
    m_titleBar->setButtonImages(strButtonDir, CDialogTitle::AllButtons);
    if (bHideMaxButton)
        m_titleBar->hideMaxButton();
    m_titleBar->setFixedHeight(45);
    m_titleBar->setTitle(strTitle);
    m_titleBar->setObjectName(QStringLiteral("DlgTitle"));

    // Styles any object named DlgTitle, so a subclass that gives its content that name gets the
    // same border.
    setStyleSheet(QStringLiteral("#DlgTitle{border:1px solid rgb(40,40,40);}"));
    m_layout->addWidget(m_titleBar);
}

void CDialogWidget::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

void CDialogWidget::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *desktop = screen()) {
        const QRect area = desktop->geometry();
        // Centres on the whole screen geometry: a 300×128 dialog on a 1920×1080 screen at 0,0
        // moves to (810, 476).
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}
