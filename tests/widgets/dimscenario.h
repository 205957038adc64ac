// One scenario for the message box's overlay, run offscreen and on a real X display: a box
// over a light window, its second button focused, a click on the overlay, then a click on
// that button. What it saw is checked by the caller after the box has returned.
#pragma once

#include "widgets/messagebox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

struct DimSeen {
    bool boxUp = false;
    bool panelFocusedAfterOverlayClick = false;  // box's window active, second button focused
    QColor overlayPixel;                          // a point of the overlay, as it is shown
    QColor panelPixel;                            // a point of the panel's margin, as it is shown
    int result = -100;
};

// Clicks at a screen point; `target` is the widget there for back-ends without real input.
using Clicker = std::function<void(QWidget *target, const QPoint &global)>;
// Reads the colour shown at a screen point.
using PixelReader = std::function<QColor(CMessageBox *box, const QPoint &global)>;

inline QPushButton *boxButton(CMessageBox *box, const QString &text)
{
    for (QPushButton *b : box->panel()->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

inline DimSeen runDimScenario(QWidget *parent, const Clicker &click, const PixelReader &pixel)
{
    DimSeen seen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<CMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.boxUp = true;
        QPushButton *no = boxButton(box, QStringLiteral("No"));
        QWidget *panel = box->panel();
        const auto panelPoint = [&] { return panel->mapToGlobal(QPoint(3, panel->height() / 2)); };
        const auto panelActive = [&] {
            QWindow *shown = panel->window()->windowHandle();
            return shown && QGuiApplication::focusWindow() == shown && panel->isAncestorOf(QApplication::focusWidget());
        };
        static_cast<void>(QTest::qWaitFor(panelActive, 5000));
        no->setFocus();

        const QPoint overlayPoint = box->geometry().topLeft() + QPoint(20, 20);
        click(box, overlayPoint);
        static_cast<void>(QTest::qWaitFor([&] { return panelActive() && panel->focusWidget() == no; }, 5000));
        // A window manager restacks after the click: look once the panel and the overlay show
        // again (or after 5 s).
        static_cast<void>(QTest::qWaitFor([&] {
            return pixel(box, panelPoint()).lightness() > 225 && pixel(box, overlayPoint).lightness() < 200;
        }, 5000));
        seen.panelFocusedAfterOverlayClick = panelActive() && panel->focusWidget() == no;
        seen.overlayPixel = pixel(box, overlayPoint);
        seen.panelPixel = pixel(box, panelPoint());

        click(no, no->mapToGlobal(no->rect().center()));
        static_cast<void>(QTest::qWaitFor([&] { return !box->isVisible(); }, 5000));
        if (box->isVisible())  // the click did not reach the button
            box->reject();
    });
    seen.result = CMessageBox::showWarning(parent, QStringLiteral("Tip"), QStringLiteral("Keep the panel on top"),
                                           QStringLiteral("Yes"), QStringLiteral("No"));
    return seen;
}

// A light window for the box to cover.
inline std::unique_ptr<QWidget> lightWindow()
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setGeometry(100, 80, 601, 401);
    return w;
}

// Offscreen there is no screen to read (on a display, xdisplay::screenPixel does), so the
// widget that is painted there is asked instead.
inline QColor paintedPixel(CMessageBox *box, const QPoint &global)
{
    return box->grab().toImage().pixelColor(box->mapFromGlobal(global));
}
