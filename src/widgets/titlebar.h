// Title bar of the program's frameless windows: draws the title, offers minimize,
// maximize/restore and close, and moves its window when dragged.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class QToolButton;

class CTitleBar : public QFrame
{
    Q_OBJECT
public:
    // parent is also the window the bar moves, maximizes and closes.
    explicit CTitleBar(QWidget *parent);
    ~CTitleBar() override;

    QString title() const { return m_title; }
    void setTitleColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }
    // Dialog mode hides the minimize button and turns off maximizing by double-click.
    void setDialogMode(bool bDialog);
    bool dialogMode() const { return m_dialogMode; }
    bool isMaximized() const { return m_maximized; }
    // The window's place and size when not maximised (kept while it is).
    QRect normalGeometry() const;
    // Off: the close button leaves the window up and only emits closed(), for a window that
    // may still refuse to close.
    void setHideOnClose(bool bHide) { m_hideOnClose = bHide; }

public slots:
    void setTitle(const QString &title);
    virtual void onMinimal() = 0;
    virtual void onMaxNormal(bool checked) = 0;
    virtual void onClose() = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    void placeButtons();

    bool m_maximized = false;
    QRect m_normalRect;
    QColor m_titleColor = Qt::black;
    QString m_title = QStringLiteral("test title");
    Qt::Alignment m_titleAlign = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_dragging = false;
    QPoint m_windowPos;
    QPoint m_mousePos;
    QSize m_buttonSize{20, 20};
    QWidget *m_window;
    QToolButton *m_btnMin;
    QToolButton *m_btnMax;
    QToolButton *m_btnClose;
    bool m_dialogMode = false;
    bool m_hideOnClose = true;
};
