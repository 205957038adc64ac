// A hint of the logo tab: keeps to one line while there is room and wraps only when the
// tab is too narrow for it, so the tab fits the width of the main window.
#pragma once

#include <QLabel>

class HintLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {width, heightForWidth(width)};
    }
};
