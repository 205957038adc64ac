// The searching half of a line (a production station working each new device once): a
// search every few seconds, and of each answer only the devices not seen before in this
// run (by their MAC). The companion's --watch and the tabs' line mode share it.
//
// Threads: lives on the thread that made it; the search runs on a thread of its own and
// its answers come back queued.
#pragma once

#include "sdk/sdk_types.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <thread>
#include <vector>

// Which devices of a line were seen, and how each counts: once, by how it ended last.
class LineSeen
{
public:
    explicit LineSeen(bool retryFailed = false) : m_retryFailed(retryFailed) {}

    // The devices of a search answer that are to be worked now; they count as in work.
    std::vector<SDK_SEARCH_RECORD> fresh(const std::vector<SDK_SEARCH_RECORD> &answer);
    void ended(const QString &mac, bool success);
    int succeeded() const { return m_succeeded; }
    int failed() const { return m_failed; }

    static QString macKey(const char *mac, std::size_t size);

private:
    enum class State { InWork, Succeeded, Failed, FailedAndGone };
    const bool m_retryFailed;
    std::map<QString, State> m_seen;
    std::map<QString, bool> m_lastEnd;  // succeeded, by MAC
    int m_succeeded = 0;
    int m_failed = 0;
};

class LineSearch : public QObject
{
    Q_OBJECT
public:
    LineSearch(int everyMs, int searchWaitMs, bool retryFailed = false, QObject *parent = nullptr);
    ~LineSearch() override;  // waits for a search in flight

    void start();
    // No more searches; an answer still on its way is dropped.
    void stop();
    bool isStopped() const { return m_stopped; }
    bool isSearching() const { return m_searcher.joinable(); }
    LineSeen &seen() { return m_seen; }

signals:
    void fresh(const std::vector<SDK_SEARCH_RECORD> &records);
    void searchFailed(int error);

private:
    void search();
    void takeAnswer(bool ok, const std::vector<SDK_SEARCH_RECORD> &answer);

    const int m_everyMs;
    const int m_searchWaitMs;
    LineSeen m_seen;
    QTimer m_next;
    QElapsedTimer m_sinceSearch;
    std::thread m_searcher;
    bool m_stopped = true;
};
