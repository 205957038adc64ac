/*
 * Provisions rows of the device table. run() walks the given rows, or all rows, and runRow()
 * chains the device steps for each row, records a RowOutcome in m_outcomes and announces the row
 * through rowEnded. The steps hand results to each other through devOemId, rereadOemId, loggedIn,
 * m_lastWriteVerified and m_lastSwitchAccepted, so their order matters: readDeviceOemId, then
 * writeOemId (which calls rereadDeviceOemId), then switchToH264. start() runs the same loop on a
 * single std::thread guarded by m_running. refusal() judges a run beforehand from the configured
 * product, database state and record check.
 */
#include "oem/oemprovisioner.h"

#include "core/settings.h"
#include "device/devicestore.h"
#include "device/iprepair.h"
#include "device/logintexts.h"
#include "oem/producerreply.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace {

constexpr const char *kContext = "SetOEMID";
constexpr int kDescribeColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kProducerReplySize = 10240;
constexpr int kSwitchReplySize = 1024;
constexpr int kJsonWaitMs = 1000;
const char *const kProducerInfo = "ProducerInfo";
const char *const kShowH265X = "Custom.ShowH265X";

// Copies a fixed char field up to its first NUL or up to N bytes, so a field filled to its end
// without a terminator yields N bytes and nothing past the array is read.
template <std::size_t N>
QByteArray fieldText(const char (&field)[N])
{
    return QByteArray(field, int(strnlen(field, N)));
}

} // namespace

OemProvisioner::OemProvisioner(DeviceStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

OemProvisioner::~OemProvisioner()
{
    // Joins a worker run still going, so the thread never outlives the members it uses.
    wait();
}

void OemProvisioner::setProductInfo(const QString &oemId, const QString &dbState, const QByteArray &dbError)
{
    m_oemId = oemId;
    m_dbState = dbState;
    m_dbError = dbError;
}

void OemProvisioner::setFactoryLog(bool dirsOk, RecordWriter writer, RecordCheck check)
{
    m_dirsOk = dirsOk;
    m_writer = std::move(writer);
    m_check = std::move(check);
}

oem::KeyPositions OemProvisioner::keyPositionsFromSettings()
{
    const QByteArray text = Settings::text(Setting::OemKeyPositions).toLatin1();
    if (auto positions = oem::parseKeyPositions(std::string_view(text.constData(), std::size_t(text.size()))))
        return *positions;
    qWarning() << "OemCipher/KeyPositions is not six numbers 0..15; using" << oem::kDefaultKeyPositionsText;
    return oem::kDefaultKeyPositions;
}

std::optional<ProvisionRefusal> OemProvisioner::refusal() const
{
    // The checks run in a fixed order (record folders, then the database states nofile,
    // novalue/nodata and others, then the record check), and the first that applies is the one
    // returned.
    if (!m_dirsOk)
        return ProvisionRefusal{false, QStringLiteral("warning"),
                                QCoreApplication::translate("SetOEMID", "Create uploaddir failed"), false};
    if (m_dbState == QLatin1String("nofile"))
        return ProvisionRefusal{false, QStringLiteral("warning"),
                                QCoreApplication::translate("SetOEMID", "No liscen file"), false};
    if (m_dbState == QLatin1String("novalue") || m_dbState == QLatin1String("nodata"))
        return ProvisionRefusal{true, QStringLiteral("error"),
                                QCoreApplication::translate("SetOEMID", "OEMID no value"), true};
    if (m_dbState == QLatin1String("others"))
        return ProvisionRefusal{true, QStringLiteral("error"), QString::fromUtf8(m_dbError), true};
    // An ID that no factory record can hold would leave every device written unrecorded.
    ProvisionedDevice product;
    // Only oemId is filled in, so the check sees the product's ID with empty device fields; with
    // no m_check set this step never refuses.
    product.oemId = m_oemId;
    if (const QString problem = m_check ? m_check(product) : QString(); !problem.isEmpty())
        return ProvisionRefusal{true, QStringLiteral("error"), problem, true};
    return std::nullopt;
}

void OemProvisioner::setCellText(int row, int column, const QString &text)
{
    m_store.setCellText(row, column, text);
}

bool provisionSucceeded(const ProvisionOptions &options, const RowOutcome &outcome)
{
    // An option not asked counts as met. For example, setOemId and h264 asked with oemIdIsProducts
    // true but h264Switched false gives false; with every option off any outcome gives true.
    return (!options.setOemId || outcome.oemIdIsProducts) && (!options.h264 || outcome.h264Switched);
}

bool provisionSucceeded(const ProvisionOptions &options, const std::map<int, RowOutcome> &outcomes, int row)
{
    // A row missing from the map, such as one never worked, is not a success.
    const auto it = outcomes.find(row);
    return it != outcomes.end() && provisionSucceeded(options, it->second);
}

namespace {
std::vector<int> allRows(const DeviceStore &store)
{
    // A negative row count clamps to an empty list; a count of 3 gives rows 0, 1, 2.
    std::vector<int> rows(std::size_t(std::max(0, store.rowCount())));
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = int(r);
    return rows;
}
} // namespace

void OemProvisioner::run(const ProvisionOptions &options)
{
    run(options, allRows(m_store));
}

void OemProvisioner::run(const ProvisionOptions &options, const std::vector<int> &rows)
{
    // Cleared per run, so outcomes() afterwards holds only the rows of this run.
    m_outcomes.clear();
    for (int row : rows) {
        runRow(row, options);
        // runRow has already created this row's entry, so the lookup reads the row's own outcome
        // even when runRow returned early.
        emit rowEnded(row, provisionSucceeded(options, m_outcomes[row]));
    }
}

bool OemProvisioner::start(const ProvisionOptions &options)
{
    return start(options, allRows(m_store));
}

bool OemProvisioner::start(const ProvisionOptions &options, const std::vector<int> &rows)
{
    // exchange hands back the old flag: a second start while a run is going returns false and
    // leaves the thread alone.
    if (m_running.exchange(true))
        return false;
    // The previous, already ended thread is joined first, because assigning to a joinable
    // std::thread terminates the program.
    if (m_worker.joinable())
        m_worker.join();
    // options and rows are captured by value, so the caller's copies may go away while the thread
    // runs.
    m_worker = std::thread([this, options, rows] {
        pthread_setname_np(pthread_self(), "oem-provision");  // in the log
        run(options, rows);
        // Cleared before finished(), so a receiver of finished() sees isRunning() false and a new
        // start() is accepted (it joins this thread first).
        m_running = false;
        emit finished();
    });
    return true;
}

void OemProvisioner::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

void OemProvisioner::runRow(int row, const ProvisionOptions &options)
{
    // The entry is created before any step, so every worked row has an outcome; an early return
    // leaves both flags false.
    RowOutcome &outcome = m_outcomes[row];
    if (options.modifyIp) {
        // A result of zero or less from the IP repair ends the row before any login.
        if (modifyIp(m_store, row, 1, oemTabIpRepair()) <= 0)
            return;
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "set IP success"));
    }
    // Reset so that a previous row's login state and ID cannot carry over into this row.
    loggedIn = false;
    devOemId.clear();
    readDeviceOemId(row);
    // Checked before loggedIn, since readDeviceOemId sets "err" only after a successful login.
    if (devOemId == QLatin1String("err")) {
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "OEMID ERROR"));
        return;
    }
    if (!loggedIn) {
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "dev login failed"));
        return;
    }
    if (options.setOemId) {
        // "000" is what readDeviceOemId stores for a Ret of 109, so such a device is written; any
        // other ID is written only with allowRepeat. An empty devOemId (login worked but the read
        // failed) takes the else branch.
        if (devOemId == QLatin1String("000") || options.allowRepeat) {
            writeOemId(row);
            outcome.oemIdIsProducts = m_lastWriteVerified;
        } else {
            setCellText(row, kDescribeColumn,
                        QCoreApplication::translate("SetOEMID", "OEMID Repeat") + QLatin1Char('(') + devOemId +
                            QLatin1Char(')'));
            outcome.oemIdIsProducts = devOemId == m_oemId;
        }
    }
    if (options.h264) {
        switchToH264(row);
        outcome.h264Switched = m_lastSwitchAccepted;
    }
}

void OemProvisioner::readDeviceOemId(int row)
{
    devOemId.clear();
    DEV_INFO record;
    if (!m_store.getDevInfo(row, 0, &record))
        return;
    // A stale session from an earlier login is closed before a new one is opened.
    if (record.loginId > 0) {
        SdkLogout(record.loginId);
        record.loginId = -1;
    }
    SDK_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    int32_t error = 0;
    const int32_t loginId =
        SdkLogin(record.ip, uint16_t(record.port), record.userName, record.password, &info, 1, &error);
    // The store gets the new loginId and device info even when the login failed, and the later
    // steps read loginId back from the store.
    m_store.updateRecord(row, [&](DEV_INFO &d) {
        d.loginId = loginId;
        d.deviceInfo = info;
    });
    if (loginId <= 0) {
        loggedIn = false;
        setCellText(row, kDescribeColumn, loginErrorText(error, kContext));
        return;
    }
    loggedIn = true;

    std::vector<char> reply(kProducerReplySize, '\0');
    int32_t length = 0;
    // A result of 0 from the read leaves devOemId empty while loggedIn stays true.
    if (SdkGetConfigJson(loginId, kProducerInfo, SDK_CFG_JSON_GET, -1, reply.data(), kProducerReplySize, &length,
                         kJsonWaitMs) == 0)
        return;
    // strnlen is bounded by the buffer, so a reply that fills it without a NUL is read only within
    // it.
    const auto parsed = parseProducerReply(reply.data(), strnlen(reply.data(), reply.size()));
    if (!parsed)
        return;
    // Example: {"Ret":109} gives "000"; {"Ret":100,"ProducerInfo":{"OEMID":"ABC"}} gives "ABC",
    // shown in column 2; any other Ret, including a missing one read as empty, gives "err".
    if (parsed->ret != "100" && parsed->ret != "109") {
        devOemId = QStringLiteral("err");
        return;
    }
    if (parsed->ret == "109") {
        devOemId = QStringLiteral("000");
        return;
    }
    devOemId = QString::fromUtf8(parsed->oemId.data(), qsizetype(parsed->oemId.size()));
    setCellText(row, kDescribeColumn, devOemId);
}

ProvisionedDevice OemProvisioner::provisionedDevice(int row, const DEV_INFO &record) const
{
    ProvisionedDevice device;
    device.row = row;
    device.ip = QString::fromLatin1(fieldText(record.ip));
    device.cloudId = QString::fromUtf8(fieldText(record.cloudId));
    device.mac = QString::fromLatin1(fieldText(record.netConfig.net.mac));
    device.oemId = m_oemId;
    return device;
}

void OemProvisioner::writeOemId(int row)
{
    // Reset first so that every early return leaves the write unverified.
    m_lastWriteVerified = false;
    DEV_INFO record;
    if (!m_store.getDevInfo(row, 0, &record))
        return;
    const ProvisionedDevice device = provisionedDevice(row, record);
    // Checked again with the full device (ip, cloud ID, mac) before anything is sent, so no device
    // gets the ID without a record that can be written.
    if (const QString problem = m_check ? m_check(device) : QString(); !problem.isEmpty()) {
        setCellText(row, kDescribeColumn,
                    QCoreApplication::translate("SetOEMID", "No factory record possible, OEMID not written: %1")
                        .arg(problem));
        return;
    }
    const QByteArray pcMac = fieldText(record.netConfig.pcMac);
    const QByteArray cloudId = fieldText(record.cloudId);
    const QByteArray oemId = m_oemId.toUtf8();
    const auto envelope = oem::oemEnvelope(std::string_view(pcMac.constData(), std::size_t(pcMac.size())),
                                           std::string_view(oemId.constData(), std::size_t(oemId.size())),
                                           std::string_view(cloudId.constData(), std::size_t(cloudId.size())),
                                           m_positions);
    // An envelope the device cannot take is not sent at all.
    if (!envelope || SdkSetConfigJson(record.loginId, kProducerInfo, SDK_CFG_JSON_SET, -1, envelope->data(),
                                      int32_t(envelope->size()), kJsonWaitMs) < 1) {
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "Set OEMID Failed"));
        return;
    }
    rereadDeviceOemId(row);
    // Only an exact match of the read-back counts as verified, and only then is the factory record
    // written; with no writer set, recordWriteFailed is emitted with an empty error.
    if (rereadOemId == m_oemId) {
        m_lastWriteVerified = true;
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "Set OEMID Success"));
        QString error;
        if (!m_writer || !m_writer(device, &error))
            emit recordWriteFailed(row, error);
    } else if (rereadOemId == QLatin1String("0")) {
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "Reget DevOEMID Failed"));
    } else {
        setCellText(row, kDescribeColumn, QCoreApplication::translate("SetOEMID", "Set OEMID Incorrect"));
    }
}

void OemProvisioner::rereadDeviceOemId(int row)
{
    DEV_INFO record;
    if (!m_store.getDevInfo(row, 0, &record))
        return;
    rereadOemId = QStringLiteral("0");
    std::vector<char> reply(kProducerReplySize, '\0');
    int32_t length = 0;
    if (SdkGetConfigJson(record.loginId, kProducerInfo, SDK_CFG_JSON_GET, -1, reply.data(), kProducerReplySize,
                         &length, kJsonWaitMs) == 0)
        return;
    // Ret is ignored here; a missing ProducerInfo or OEMID reads as empty, which fails the
    // comparison in writeOemId.
    const auto oemId = parseProducerOemId(reply.data(), strnlen(reply.data(), reply.size()));
    if (!oemId)
        return;
    rereadOemId = QString::fromUtf8(oemId->data(), qsizetype(oemId->size()));
    setCellText(row, kDescribeColumn, rereadOemId);
}

void OemProvisioner::switchToH264(int row)
{
    m_lastSwitchAccepted = false;
    DEV_INFO record;
    if (!m_store.getDevInfo(row, 0, &record))
        return;
    const std::string doc = oem::h265xSwitchDocument();
    std::vector<char> reply(kSwitchReplySize, '\0');
    // The library counts an accepted write as 1 or more.
    const int32_t result = SdkSetConfigJsonEx(record.loginId, kShowH265X, SDK_CFG_JSON_SET_EX, -1, doc.data(),
                                              int32_t(doc.size()), reply.data(), kSwitchReplySize, kJsonWaitMs);
    // The result goes in column 3, so the OEM ID text in column 2 stays.
    m_lastSwitchAccepted = result >= 1;
    setCellText(row, kStatusColumn, result >= 1 ? QCoreApplication::translate("SetOEMID", "set change H264 success")
                                                : QCoreApplication::translate("SetOEMID", "set change H264 fail"));
}
