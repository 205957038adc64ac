/*
 * Paints the title text of a frameless window and places three flat tool buttons at the right end
 * of the strip. A left press records the positions of the window and the mouse; each move then
 * puts the window at its start plus the mouse's travel, until release. Minimizing, maximizing and
 * closing are left to subclasses through pure virtual slots, which the buttons and a double-click
 * call.
 */
#include "widgets/titlebar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

CTitleBar::CTitleBar(QWidget *parent)
    : QFrame(parent)
    , m_window(parent)
{
    auto makeButton = [this](const char *objectName, const QString &toolTip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(objectName));
        button->setToolTip(toolTip);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Flat: a raised panel would paint the transparent button colour as black.
        button->setAutoRaise(true);
        return button;
    };
    m_btnMin = makeButton("SysMin", tr("Min"));
    m_btnMax = makeButton("SysMax", tr("Max"));
    m_btnClose = makeButton("SysClose", tr("Close"));

    // The transparent background rule matches the object names set above, so renaming a button
    // drops it from the rule.
    setStyleSheet(QStringLiteral("QToolButton#SysClose,#SysMax,#SysMin{background-color:rgba(0,0,0,0);}"));

    connect(m_btnMin, &QToolButton::clicked, this, &CTitleBar::onMinimal);
    connect(m_btnMax, &QToolButton::clicked, this, &CTitleBar::onMaxNormal);
    connect(m_btnClose, &QToolButton::clicked, this, &CTitleBar::onClose);
}

CTitleBar::~CTitleBar() = default;

QRect CTitleBar::normalGeometry() const
{
    // While maximized, the stored m_normalRect is returned instead of the window's current
    // geometry.
    if (m_maximized)
        return m_normalRect;
    return m_window ? m_window->geometry() : QRect();
}

void CTitleBar::setTitle(const QString &title)
{
    m_title = title;
    if (m_window)
        m_window->setWindowTitle(title);
    update();
}

void CTitleBar::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void CTitleBar::setDialogMode(bool bDialog)
{
    m_dialogMode = bDialog;
    m_btnMin->setVisible(!bDialog);
}

void CTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_window) {
        m_dragging = true;
        m_windowPos = m_window->pos();
        m_mousePos = event->globalPosition().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void CTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QFrame::mouseReleaseEvent(event);
}

void CTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Passes the opposite of the current state, so a double-click toggles between maximized and
    // normal.
    if (event->button() == Qt::LeftButton && !m_dialogMode)
        onMaxNormal(!m_maximized);
    QFrame::mouseDoubleClickEvent(event);
}

void CTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // A maximized window fills the screen's work area; moving it would break the restore.
    if (m_dragging && !m_maximized && m_window)
        m_window->move(m_windowPos + event->globalPosition().toPoint() - m_mousePos);
    QFrame::mouseMoveEvent(event);
}

void CTitleBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_titleColor);
    painter.drawText(rect(), int(m_titleAlign), m_title);
}

void CTitleBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeButtons();
}

void CTitleBar::placeButtons()
{
    // All three buttons are placed by the close button's size. For example, a 300-wide bar with
    // 20-wide buttons puts close at 275, max at 253 and min at 231: 5 pixels from the right edge
    // and 2 pixels apart.
    const int bw = m_btnClose->width();
    const int bh = m_btnClose->height();
    const int y = (height() - bh) / 2;
    const int closeX = width() - 5 - bw;
    const int maxX = closeX - bw - 2;
    const int minX = maxX - bw - 2;
    m_btnClose->move(closeX, y);
    m_btnMax->move(maxX, y);
    m_btnMin->move(minX, y);
}
