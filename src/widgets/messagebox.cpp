#include "widgets/messagebox.h"

#include "widgets/shownplace.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

namespace {

// Qt's own button texts live in this context of its translation file; a variable keeps
// lupdate from copying the text into the program's translation.
const char kQtButtonContext[] = "QPlatformTheme";
const char kOkText[] = "OK";

QString iconPath(int nIcon)
{
    switch (nIcon) {
    case CMessageBox::Information: return QStringLiteral(":/NorvUpgrade/Res/infomation.png");
    case CMessageBox::Warning:
    case CMessageBox::Critical: return QStringLiteral(":/NorvUpgrade/Res/error.png");
    case CMessageBox::Question: return QStringLiteral(":/NorvUpgrade/Res/question.png");
    default: return QString();
    }
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The window a box belongs to: the window of its parent; without a parent the active
// window, or the window in front, or any window shown. Covering that window, not the
// screen or one widget of it, puts the box where the operator looks, and makes it a
// transient of that window, which a window manager keeps above it.
QWidget *ownerWindow(QWidget *parent)
{
    if (parent)
        return parent->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && !qobject_cast<CMessageBox *>(w) && type != Qt::Popup && type != Qt::ToolTip)
            return w;
    }
    return nullptr;
}

} // namespace

static void initMessageBoxResources()
{
    Q_INIT_RESOURCE(messagebox);
}

CMessageBox::CMessageBox(int nIcon, const QString &strTitle, const QString &strText,
                         QDialogButtonBox::StandardButtons buttons, QWidget *parent)
    : QDialog(ownerWindow(parent), Qt::Dialog | Qt::FramelessWindowHint)
    , m_icon(nIcon)
{
    initMessageBoxResources();
    placeOverOwner();

    // A child of the overlay rather than a window of its own: a window manager may raise
    // the overlay over a separate window on a click, or refuse to give it the focus.
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("msgbox_panel"));
    m_panel->setMinimumWidth(250);
    m_panel->installEventFilter(this);

    m_label = new QLabel(m_panel);
    m_label->setObjectName(QStringLiteral("qt_msgbox_label"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setOpenExternalLinks(true);
    m_label->setContentsMargins(2, 0, 30, 0);
    m_label->setIndent(9);

    m_iconLabel = new QLabel(m_panel);
    m_iconLabel->setObjectName(QStringLiteral("msgboxex_icon_label"));
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_buttonBox = new QDialogButtonBox(m_panel);
    m_buttonBox->setObjectName(QStringLiteral("msgbox_buttonbox"));
    m_buttonBox->setCenterButtons(true);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CMessageBox::_q_buttonClicked);

    auto *grid = new QGridLayout(m_panel);
    grid->addWidget(m_iconLabel, 0, 0, Qt::AlignTop);
    grid->addWidget(m_label, 0, 1);
    grid->setRowStretch(1, 100);
    auto *line = new QFrame(m_panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 2, 0, 1, 2);
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);

    if (!strTitle.isEmpty() || !strText.isEmpty()) {
        setWindowTitle(strTitle);
        m_label->setText(strText);
        if (Qt::mightBeRichText(strText))
            m_label->setWordWrap(true);
    }

    // The overlay darkens by painting (paintEvent), not by window opacity, which needs a
    // compositor and would make the panel, now inside the overlay, see-through as well.
    setModal(true);

    const QString icon = iconPath(nIcon);
    if (!icon.isEmpty())
        m_iconLabel->setPixmap(QPixmap(icon));

    m_buttonBox->setStandardButtons(buttons);
}

CMessageBox::~CMessageBox() = default;

QPushButton *CMessageBox::addButton(const QString &strText)
{
    QPushButton *button = m_buttonBox->addButton(strText, QDialogButtonBox::ActionRole);
    m_buttons.append(button);
    return button;
}

QString CMessageBox::okText()
{
    return QCoreApplication::translate(kQtButtonContext, kOkText);
}

QString CMessageBox::text() const
{
    return m_label->text();
}

int CMessageBox::showInformation(QWidget *parent, const QString &strTitle, const QString &strText,
                                 const QString &b0, const QString &b1, const QString &b2)
{
    return showBox(Information, parent, strTitle, strText, b0, b1, b2);
}

int CMessageBox::showWarning(QWidget *parent, const QString &strTitle, const QString &strText,
                             const QString &b0, const QString &b1, const QString &b2)
{
    return showBox(Warning, parent, strTitle, strText, b0, b1, b2);
}

int CMessageBox::showCritical(QWidget *parent, const QString &strTitle, const QString &strText,
                              const QString &b0, const QString &b1, const QString &b2)
{
    return showBox(Critical, parent, strTitle, strText, b0, b1, b2);
}

int CMessageBox::showBox(int nIcon, QWidget *parent, const QString &strTitle,
                         const QString &strText, const QString &b0, const QString &b1,
                         const QString &b2)
{
    QPointer<CMessageBox> box =
        new CMessageBox(nIcon, strTitle, strText, QDialogButtonBox::NoButton, parent);
    box->addButton(b0.isEmpty() ? okText() : b0);
    if (!b1.isEmpty())
        box->addButton(b1);
    if (!b2.isEmpty())
        box->addButton(b2);
    const int result = box->exec();
    if (box.isNull())  // destroyed with its parent while running
        return NoButton;
    delete box;
    return result;
}

void CMessageBox::_q_buttonClicked(QAbstractButton *button)
{
    m_panel->hide();
    const int index = int(m_buttons.indexOf(button));
    done(index >= 0 ? index : int(m_buttonBox->standardButton(button)));
}

void CMessageBox::reject()
{
    m_panel->hide();
    done(NoButton);
}

void CMessageBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_covered.isNull()) {
        painter.drawPixmap(rect(), m_covered);
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

bool CMessageBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (isVisible())
            QMetaObject::invokeMethod(this, &CMessageBox::bringPanelBack, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void CMessageBox::bringPanelBack()
{
    if (!isVisible() || !m_panel->isVisible())
        return;
    m_panel->raise();
    QWidget *focus = m_panel->focusWidget();
    if (!focus && !m_buttons.isEmpty())
        focus = m_buttons.first();
    if (focus && !focus->hasFocus())
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

void CMessageBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    centrePanel();
}

void CMessageBox::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    centrePanel();
}

void CMessageBox::placeOverOwner()
{
    // Where the display shows the window, not where Qt last heard it was (see shownplace.h),
    // and without a frame: the box covers what the operator sees of the window.
    if (const QWidget *owner = parentWidget())
        setGeometry(QRect(shownTopLeft(owner), owner->size()));
    else if (const QScreen *desktop = screen())
        setGeometry(desktop->availableGeometry());
}

void CMessageBox::showEvent(QShowEvent *event)
{
    // The window may have moved or changed size since the box was made.
    placeOverOwner();
    if (QWidget *covered = parentWidget())
        m_covered = covered->grab();
    QDialog::showEvent(event);
    m_panel->adjustSize();
    centrePanel();
    m_panel->show();
    m_panel->raise();
    if (!m_buttons.isEmpty())
        m_buttons.first()->setFocus();
}

void CMessageBox::hideEvent(QHideEvent *event)
{
    m_panel->hide();
    QDialog::hideEvent(event);
}

void CMessageBox::centrePanel()
{
    m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2);
}

bool CMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && panelEvent(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool CMessageBox::panelEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(m_panel);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(200, 200, 200));
        painter.setBrush(QColor(240, 240, 240));
        painter.drawRoundedRect(QRectF(m_panel->rect().adjusted(0, 0, -1, -1)), 5, 5);
        return true;
    }
    case QEvent::Resize:
        m_panel->setMask(QRegion(roundedPath(m_panel->rect(), 6).toFillPolygon().toPolygon()));
        centrePanel();
        return false;
    case QEvent::KeyPress: {
        // The panel is its own window, so the dialog's key handling never sees these keys.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !m_buttons.isEmpty()) {
            auto *focused = qobject_cast<QAbstractButton *>(m_panel->focusWidget());
            (focused && m_buttons.contains(focused) ? focused : m_buttons.first())->click();
            return true;
        }
        return false;
    }
    case QEvent::Close:
        event->ignore();
        reject();
        return true;
    default:
        return false;
    }
}
