/*
 * Fills CTitleBar's buttons with images from a directory and handles minimize, maximize or
 * restore, and close on m_window. onMaxNormal switches between the saved normal geometry and the
 * screen's available area, and swaps the icon and tooltip with it. onClose hides the window only
 * when m_hideOnClose is set, then emits closed.
 */
#include "widgets/dialogtitle.h"

#include <QIcon>
#include <QScreen>
#include <QToolButton>

CDialogTitle::CDialogTitle(QWidget *parent)
    : CTitleBar(parent)
{
}

void CDialogTitle::setButtonImages(const QString &strDir, int nMask)
{
    m_imageDir = strDir;
    setObjectName(QStringLiteral("DlgTitleBar"));

    m_btnMin->setFixedSize(m_buttonSize);
    m_btnMin->setIcon(QIcon(strDir + QLatin1String("/sys_min.png")));
    m_btnMax->setFixedSize(m_buttonSize);
    m_btnMax->setIcon(QIcon(strDir + QLatin1String("/sys_max.png")));
    m_btnMax->setCheckable(true);
    m_btnClose->setFixedSize(m_buttonSize);
    m_btnClose->setIcon(QIcon(strDir + QLatin1String("/sys_cls.png")));
    for (QToolButton *button : {m_btnMin, m_btnMax, m_btnClose})
        button->setIconSize(m_buttonSize);

    // A set bit keeps the button as it is, so dialog mode's hidden minimize button stays hidden.
    if (!(nMask & CloseButton))
        m_btnClose->hide();
    if (!(nMask & MaxButton))
        m_btnMax->hide();
    if (!(nMask & MinButton))
        m_btnMin->hide();

    // The title is centred once buttons are laid out.
    m_titleAlign = Qt::AlignCenter;
    placeButtons();
    update();
}

void CDialogTitle::hideMaxButton()
{
    m_btnMax->hide();
}

void CDialogTitle::onMinimal()
{
    if (m_window)
        m_window->showMinimized();
}

void CDialogTitle::onMaxNormal(bool checked)
{
    if (!m_window)
        return;
    // The branch follows the stored m_maximized, not the checked argument; m_maximized only takes
    // checked afterwards.
    if (m_maximized) {
        m_window->setGeometry(m_normalRect);
        m_btnMax->setIcon(QIcon(m_imageDir + QLatin1String("/sys_max.png")));
        m_btnMax->setToolTip(tr("Max"));
    } else {
        // The normal geometry is saved before maximizing, so a later restore returns to it.
        m_normalRect = m_window->geometry();
        if (QScreen *screen = m_window->screen())
            m_window->setGeometry(screen->availableGeometry());
        m_btnMax->setIcon(QIcon(m_imageDir + QLatin1String("/sys_normal.png")));
        m_btnMax->setToolTip(tr("Normal"));
    }
    m_maximized = checked;
    m_btnMax->setChecked(checked);
}

void CDialogTitle::onClose()
{
    if (m_window && m_hideOnClose)
        m_window->hide();
    // closed is emitted even when there is no window or it was not hidden.
    emit closed();
}
