/*
 * Keeps each row in at most one set, the current batch or earlier ones; begin and rowsReplaced
 * move unfinished rows to earlier, and only the current rows' ends are counted.
 */
#include "device/ui/batchtally.h"

void BatchTally::begin(const std::vector<int> &rows)
{
    m_earlier.unite(m_running);
    m_running.clear();
    join(rows);
    m_succeeded = 0;
    m_failed = 0;
}

void BatchTally::join(const std::vector<int> &rows)
{
    for (int row : rows) {
        m_earlier.remove(row);
        m_running.insert(row);
    }
}

void BatchTally::rowsReplaced()
{
    m_earlier.unite(m_running);
    m_running.clear();
}

bool BatchTally::end(int row, bool success)
{
    // Not counted, yet an earlier row still stops counting as running.
    if (!m_running.remove(row)) {
        m_earlier.remove(row);
        return false;
    }
    ++(success ? m_succeeded : m_failed);
    if (m_running.isEmpty())
        emit finished(m_succeeded, m_failed);
    return true;
}
