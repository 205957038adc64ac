/*
 * Keeps per-row state for a batch in a map keyed by store row, and feeds it from the store's
 * cell-text changes and from the engine's row events and device ends. follow must come first for
 * each row, because every handler ignores rows it does not know. All handlers are queued with the
 * store as context, so they run only while an event loop turns, which runUntilIdle provides.
 * closeReports then fixes each row's final text, verdict and seconds.
 */
#include "cli/batchfollower.h"

#include "cli/progressview.h"
#include "device/devicestore.h"
#include "upgrade/upgradeengine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

BatchFollower::BatchFollower(DeviceStore &store, ProgressView *view)
    : m_store(store)
    , m_view(view)
{
    // Column 1 is the address and column 3 the status. A status is appended with a timestamp only
    // when it differs from the last one, so "Login", "Login", "Upgrading" leaves two entries.
    QObject::connect(&m_store, &DeviceStore::cellTextChanged, &m_store,
                     [this](int row, int column, const QString &text) {
                         auto it = m_devices.find(row);
                         if (it == m_devices.end())
                             return;
                         FollowedDevice &d = it->second;
                         if (column == 1) {
                             d.report.ip = text;
                             if (m_view)
                                 m_view->setAddress(d.line, text);
                         } else if (column == 3) {
                             if (d.report.statuses.empty() || d.report.statuses.back().text != text)
                                 d.report.statuses.push_back({QDateTime::currentDateTime(), text});
                             if (m_view)
                                 m_view->setStatus(d.line, text);
                         }
                     },
                     Qt::QueuedConnection);
}

FollowedDevice &BatchFollower::follow(int row, const QString &ip, const QString &mac, const QString &cloudId)
{
    // operator[] creates the entry or reuses it; following a row twice keeps its statuses but asks
    // the view for another line.
    FollowedDevice &d = m_devices[row];
    if (m_view)
        d.line = m_view->addDevice(ip);
    d.report.ip = ip;
    d.report.mac = mac;
    d.report.cloudId = cloudId;
    return d;
}

const FollowedDevice *BatchFollower::find(const QString &ip) const
{
    // Searches by current address, which column-1 changes may have rewritten since follow; the
    // lowest matching row wins.
    for (const auto &[row, d] : m_devices)
        if (d.report.ip == ip)
            return &d;
    return nullptr;
}

void BatchFollower::attach(UpgradeEngine &engine)
{
    // Started once, here, so every device's seconds count from attach, not from that device's own
    // start.
    m_clock.start();
    QObject::connect(&engine, &UpgradeEngine::rowEvent, &m_store,
                     [this](const RowEvent &event) {
                         auto it = m_devices.find(event.row);
                         if (it == m_devices.end())
                             return;
                         // Overwritten on every event, so a later non-end event clears an earlier
                         // success. A negative percent leaves the view's line unchanged.
                         it->second.lastEventSucceeded = event.isEnd() && event.succeeded();
                         if (m_view && event.percent() >= 0)
                             m_view->setPercent(it->second.line, event.percent());
                     },
                     Qt::QueuedConnection);
    QObject::connect(&engine, &UpgradeEngine::deviceEnded, &m_store,
                     [this](int row, bool) {
                         auto it = m_devices.find(row);
                         // Only the first end of a row is timed; a repeated end keeps the first
                         // time.
                         if (it != m_devices.end() && !it->second.ended) {
                             it->second.ended = true;
                             it->second.report.elapsedSeconds = double(m_clock.elapsed()) / 1000.0;
                         }
                     },
                     Qt::QueuedConnection);
}

void BatchFollower::runUntilIdle(UpgradeEngine &engine)
{
    if (m_view)
        m_view->redraw();
    QEventLoop loop;
    QTimer tick;
    // Idleness is polled every 100 ms, and the view is redrawn on the same tick.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (m_view)
            m_view->redraw();
        if (engine.isIdle())
            loop.quit();
    });
    tick.start(100);
    loop.exec();
    // Texts posted just before the engine went idle.
    QCoreApplication::sendPostedEvents();
    if (m_view)
        m_view->redraw();
}

void BatchFollower::closeReports(const DeviceStore &store, int statusColumn)
{
    for (auto &[row, d] : m_devices) {
        d.report.finalText = store.cellText(row, statusColumn);
        d.report.success = d.lastEventSucceeded;
        if (!d.ended)
            d.report.elapsedSeconds = double(m_clock.elapsed()) / 1000.0;
    }
}
