/*
 * Runs each search on its own std::thread and posts the answer, queued, back to the object's
 * thread. There takeAnswer joins the thread, filters the answer through LineSeen and arms the
 * single-shot timer for the next search. LineSeen keys devices by upper-cased MAC and counts each
 * one once, by its last end.
 */
#include "device/linesearch.h"

#include "device/searchresults.h"
#include "sdk/sdk.h"

#include <algorithm>
#include <cstring>
#include <memory>

QString LineSeen::macKey(const char *mac, std::size_t size)
{
    // strnlen stops at the field's end when the MAC has no terminator; upper-casing turns
    // differently cased texts into one key.
    return QString::fromLatin1(mac, qsizetype(strnlen(mac, size))).toUpper();
}

std::vector<SDK_SEARCH_RECORD> LineSeen::fresh(const std::vector<SDK_SEARCH_RECORD> &answer)
{
    std::map<QString, bool> answered;
    std::vector<SDK_SEARCH_RECORD> out;
    for (const SDK_SEARCH_RECORD &record : answer) {
        const QString mac = macKey(record.mac, sizeof record.mac);
        answered[mac] = true;
        const auto it = m_seen.find(mac);
        // A known MAC is skipped unless failed devices are retried and this one failed and then
        // missed a search. A repeated MAC within one answer is skipped because its first copy was
        // just marked.
        if (it != m_seen.end() && !(m_retryFailed && it->second == State::FailedAndGone))
            continue;
        m_seen[mac] = State::InWork;
        out.push_back(record);
    }
    // A failed device that missed a search has been taken away; answering again, it is back.
    for (auto &[mac, state] : m_seen)
        if (state == State::Failed && !answered.count(mac))
            state = State::FailedAndGone;
    return out;
}

void LineSeen::ended(const QString &mac, bool success)
{
    m_seen[mac] = success ? State::Succeeded : State::Failed;
    const auto last = m_lastEnd.find(mac);
    // A MAC that ended before moves between counters: a failure followed by a success leaves
    // failed at 0 and succeeded at 1.
    if (last != m_lastEnd.end())
        --(last->second ? m_succeeded : m_failed);
    m_lastEnd[mac] = success;
    ++(success ? m_succeeded : m_failed);
}

LineSearch::LineSearch(int everyMs, int searchWaitMs, bool retryFailed, QObject *parent)
    : QObject(parent)
    , m_everyMs(everyMs)
    , m_searchWaitMs(searchWaitMs)
    , m_seen(retryFailed)
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &LineSearch::search);
}

LineSearch::~LineSearch()
{
    if (m_searcher.joinable())
        m_searcher.join();
}

void LineSearch::start()
{
    if (!m_stopped)
        return;
    m_stopped = false;
    // If restarted before a stopped search has answered, no new search starts; that answer is
    // taken and schedules the next one.
    if (!isSearching())
        search();
}

void LineSearch::stop()
{
    m_stopped = true;
    m_next.stop();
}

void LineSearch::search()
{
    if (m_stopped || isSearching())
        return;
    // With everyMs 5000, a search taking 3000 ms waits 2000 ms more before the next; one taking
    // 6000 ms starts the next at once.
    m_sinceSearch.start();
    m_searcher = std::thread([this, waitMs = m_searchWaitMs] {
        auto found = std::make_shared<std::vector<SDK_SEARCH_RECORD>>();
        const bool ok = searchDevicesOrdered(waitMs, *found, kMaxListedDevices);
        QMetaObject::invokeMethod(this, [this, ok, found] { takeAnswer(ok, *found); }, Qt::QueuedConnection);
    });
}

void LineSearch::takeAnswer(bool ok, const std::vector<SDK_SEARCH_RECORD> &answer)
{
    if (m_searcher.joinable())
        m_searcher.join();
    if (m_stopped)
        return;
    // A failed search leaves its answer empty, so fresh then marks every Failed device as gone.
    if (!ok)
        emit searchFailed(SdkGetLastError());
    const std::vector<SDK_SEARCH_RECORD> records = m_seen.fresh(answer);
    if (!records.empty())
        emit fresh(records);
    // Searches start every few seconds, so a device waits at most that and one search's time.
    if (!m_stopped)
        m_next.start(int(std::max<qint64>(0, m_everyMs - m_sinceSearch.elapsed())));
}
