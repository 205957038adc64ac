#include "cli/upgradeline.h"

#include "device/searchresults.h"
#include "upgrade/ziputil.h"

#include <QJsonArray>

#include <cstdio>
#include <cstring>

UpgradeLineWork::UpgradeLineWork(UpgradeEngine &engine, DeviceStore &store, TabKind kind, BatchStart start)
    : m_engine(engine)
    , m_store(store)
    , m_kind(kind)
    , m_start(std::move(start))
    , m_follower(m_store, nullptr)
{
    // A line's rows are never cleared; it stops taking devices only at the companion's bound.
    m_store.setRowLimit(int(kMaxListedDevices));
    m_follower.attach(m_engine);
    // After the follower's own handlers: the row's texts are in by then.
    QObject::connect(&m_engine, &UpgradeEngine::deviceEnded, &m_context,
                     [this](int row, bool success) { deviceEnded(row, success); }, Qt::QueuedConnection);
    QObject::connect(&m_engine, &UpgradeEngine::workerFinished, &m_context, [this] { startPending(); },
                     Qt::QueuedConnection);
}

void UpgradeLineWork::take(const std::vector<SDK_SEARCH_RECORD> &records)
{
    for (const SDK_SEARCH_RECORD &record : records) {
        auto row = deviceRowFromSearch(record, m_kind, m_store.rowCount());
        if (!row || m_store.appendRow(row->record, row->cells) < 0) {
            std::fprintf(stderr, "brevikctl: %s cannot be taken: the run holds its most devices\n",
                         qPrintable(escapeControlCharacters(QString::fromLatin1(record.mac))));
            continue;
        }
        // From the search record: not every tab shows the MAC.
        m_follower.follow(row->record.rowIndex, row->cells[1],
                          QString::fromLatin1(record.mac, qsizetype(strnlen(record.mac, sizeof record.mac))),
                          row->cells[cloudIdColumn(m_kind)]);
        m_taken[row->record.rowIndex].start();
        m_pending.push_back(row->record);
    }
    startPending();
}

void UpgradeLineWork::startPending()
{
    // The engine takes a batch only once the last one's devices have all started.
    if (m_pending.empty() || m_engine.isWorkerRunning())
        return;
    if (m_start(m_pending))
        m_pending.clear();
}

bool UpgradeLineWork::idle()
{
    return m_pending.empty() && m_taken.empty() && m_engine.isIdle();
}

void UpgradeLineWork::deviceEnded(int row, bool success)
{
    const auto taken = m_taken.find(row);
    auto followed = m_follower.devices().find(row);
    if (taken == m_taken.end() || followed == m_follower.devices().end())
        return;
    DeviceReport report = followed->second.report;
    report.finalText = m_store.cellText(row, 3);
    report.package = m_engine.packageOf(row);
    report.success = success;
    report.elapsedSeconds = double(taken->second.elapsed()) / 1000.0;
    m_taken.erase(taken);
    m_reports.push_back(report);

    // The same object as a report's devices[] entry, made by the report's own code.
    BatchReport one;
    one.devices.push_back(report);
    LineEnd end;
    end.mac = report.mac.toUpper();
    end.success = success;
    end.json = batchReportJson(one).value(QStringLiteral("devices")).toArray().first().toObject();
    end.text = QString::asprintf("%-15s  %-17s  %8.1f  %s", escapeControlCharacters(report.ip).toLocal8Bit().constData(),
                                 escapeControlCharacters(report.mac).toLocal8Bit().constData(), report.elapsedSeconds,
                                 escapeControlCharacters(report.finalText).toLocal8Bit().constData());
    if (ended)
        ended(end);
}
