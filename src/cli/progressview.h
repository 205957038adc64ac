// Live output of a companion batch: on a terminal one redrawn line per device with a
// progress bar; otherwise one "IP<TAB>status" line per status change, flushed at once.
// Without a stream (--json) it prints nothing.
#pragma once

#include <QString>

#include <cstdio>
#include <vector>

class ProgressView
{
public:
    ProgressView(FILE *out, bool live);

    int addDevice(const QString &ip);  // returns the device's line
    void setAddress(int line, const QString &ip);
    void setStatus(int line, const QString &text);
    // The bar's fill, 0..100.
    void setPercent(int line, int percent);
    // Redraws the live lines (called on a timer and at the end).
    void redraw();

private:
    struct Line {
        QString ip;
        QString text;
        int percent = 0;
    };
    FILE *m_out;
    bool m_live;
    bool m_dirty = false;
    int m_drawnLines = 0;
    std::vector<Line> m_lines;
};
