// Counts the ends of one batch's devices: which rows are still upgrading, how many ended
// well and badly, and the moment the last one ended. Lives on the GUI thread; the engines'
// per-device ends reach it queued.
#pragma once

#include <QObject>
#include <QSet>

#include <vector>

class BatchTally : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A new batch on these rows. Rows of an earlier batch that have not ended stay counted
    // as running (their devices still burn) but no longer count towards any summary.
    void begin(const std::vector<int> &rows);
    // More rows join the current batch (a line mode's newly found devices); its counts go on.
    void join(const std::vector<int> &rows);
    // The first end of a row counts; later ones and rows outside the batch are ignored.
    // True when it counted.
    bool end(int row, bool success);

    // The table's rows now show other devices (a new search): the running ones stay counted
    // as running but no longer count towards a summary, nor get marks.
    void rowsReplaced();

    bool isRunning(int row) const { return m_running.contains(row); }
    // Devices of every batch started by the tab whose end has not come yet.
    int running() const { return int(m_running.size() + m_earlier.size()); }
    int succeeded() const { return m_succeeded; }
    int failed() const { return m_failed; }

signals:
    // Every device of the current batch has ended.
    void finished(int succeeded, int failed);

private:
    QSet<int> m_running;
    QSet<int> m_earlier;
    int m_succeeded = 0;
    int m_failed = 0;
};
