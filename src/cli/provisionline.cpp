/*
 * Provisions the devices of a watch line one at a time. take queues search records, and startNext
 * builds a one-row store and an OemProvisioner for the front record. The provisioner's finished
 * signal leads to finish, which reports the device through ended and then starts the next record.
 */
#include "cli/provisionline.h"

#include "device/devicerow.h"
#include "device/devicestore.h"
#include "upgrade/ziputil.h"

#include <cstring>

QJsonObject provisionDeviceJson(const DeviceStore &store, int row, bool success)
{
    return QJsonObject{{"ip", store.cellText(row, 1)},
                       {"result", store.cellText(row, 2)},
                       {"h265xResult", store.cellText(row, 3)},
                       {"success", success}};
}

ProvisionLineWork::ProvisionLineWork(const ProvisionOptions &options, std::function<void(OemProvisioner &)> configure)
    : m_options(options)
    , m_configure(std::move(configure))
{
}

ProvisionLineWork::~ProvisionLineWork()
{
    // Waits for a running provisioner before the provisioner and its store are destroyed.
    if (m_current)
        m_current->wait();
}

void ProvisionLineWork::take(const std::vector<SDK_SEARCH_RECORD> &records)
{
    m_waiting.insert(m_waiting.end(), records.begin(), records.end());
    startNext();
}

bool ProvisionLineWork::idle()
{
    return !m_current && m_waiting.empty();
}

void ProvisionLineWork::startNext()
{
    if (m_current || m_waiting.empty())
        return;
    const SDK_SEARCH_RECORD record = m_waiting.front();
    m_waiting.pop_front();
    m_store = std::make_unique<DeviceStore>();
    const auto row = deviceRowFromSearch(record, TabKind::Oem, 0);
    // A record that yields no row is dropped and the next one is tried; the queue shrinks on each
    // call, so this recursion ends.
    if (!row || m_store->appendRow(row->record, row->cells) < 0)
        return startNext();
    // strnlen bounds the read to the field, so a MAC that fills it without a terminating NUL is
    // still read only within the field.
    m_currentMac = QString::fromLatin1(record.mac, int(strnlen(record.mac, sizeof record.mac))).toUpper();
    m_current = std::make_unique<OemProvisioner>(*m_store);
    m_configure(*m_current);
    // The connection is queued, so finish runs from the event loop after the signal returns, not
    // inside the provisioner's own emit. m_context ties the connection to this work's lifetime.
    QObject::connect(m_current.get(), &OemProvisioner::finished, &m_context, [this] { finish(); },
                     Qt::QueuedConnection);
    m_current->start(m_options);
}

void ProvisionLineWork::finish()
{
    m_current->wait();
    // Row 0 is the store's only row, which holds the device just worked.
    const bool success = provisionSucceeded(m_options, m_current->outcomes(), 0);
    LineEnd end;
    end.mac = m_currentMac;
    end.success = success;
    end.json = provisionDeviceJson(*m_store, 0, success);
    end.text = escapeControlCharacters(m_store->cellText(0, 1)) + QLatin1Char('\t') +
               escapeControlCharacters(m_store->cellText(0, 2)) + QLatin1Char('\t') +
               escapeControlCharacters(m_store->cellText(0, 3));
    m_current.reset();
    m_store.reset();
    if (ended)
        ended(end);
    startNext();
}
