#define SQLITE_HAS_CODEC 1
#include "oem/productdb.h"

#include "core/regularfile.h"
#include "oem/factorylog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kMaxErrorLength = 255;
}

ProductDatabase::~ProductDatabase()
{
    close();
}

QString ProductDatabase::defaultPath(const QString &appDir)
{
    return appDir + QStringLiteral("/license.db");
}

bool ProductDatabase::findlicense(const QString &path)
{
    return QFileInfo::exists(path);
}

void ProductDatabase::close()
{
    if (m_productDb)
        sqlite3_close(m_productDb);
    m_productDb = nullptr;
}

void ProductDatabase::setError(const QByteArray &text)
{
    // Cut at a character's start: step back over the continuation bytes (three at most) of
    // the character the limit falls in.
    qsizetype cut = std::min<qsizetype>(text.size(), kMaxErrorLength);
    for (int i = 0; i < 3 && cut > 0 && cut < text.size() && (quint8(text[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    m_dbError = text.left(cut);
}

ProductDatabase::FileStamp ProductDatabase::FileStamp::of(const QString &path, const QByteArray &key)
{
    FileStamp stamp;
    stamp.loaded = true;
    stamp.key = key;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

bool ProductDatabase::reloadIfChanged(const QString &path, const QByteArray &key)
{
    if (m_stamp == FileStamp::of(path, key))
        return false;
    loadProductInfo(path, key);
    return true;
}

namespace {

// Why a load was cut short, so the operator learns which bound the file broke.
enum class Bound { None, Rows, Work };

struct ReadBudget {
    int callsLeft = kMaxReadWork / kProgressStep;
    Bound hit = Bound::None;
};

int spendReadWork(void *context)
{
    auto *budget = static_cast<ReadBudget *>(context);
    if (--budget->callsLeft > 0)
        return 0;
    budget->hit = Bound::Work;
    return 1;  // interrupts the statement
}

QString boundText(Bound bound)
{
    if (bound == Bound::Rows)
        return QCoreApplication::translate("SetOEMID", "productinfo has more than %1 rows").arg(kMaxProductRows);
    return QCoreApplication::translate("SetOEMID", "reading productinfo took more than %1 steps").arg(kMaxReadWork);
}

QString tooLongText()
{
    return QCoreApplication::translate("SetOEMID", "a value in productinfo is longer than %1 bytes")
        .arg(kMaxProductValueBytes);
}

// The column's text with its true length: an embedded NUL stays and is judged later.
QByteArray columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QByteArray(text, sqlite3_column_bytes(statement, column)) : QByteArray();
}

} // namespace

void ProductDatabase::loadProductInfo(const QString &path, const QByteArray &key)
{
    // Each load starts from the initial outcome, so a reload carries nothing of the last.
    m_chosen = false;
    m_oemId = QStringLiteral("000");
    m_dbState = QStringLiteral("ok");
    m_dbError.clear();
    m_records.clear();
    // The last file's handle goes first: that file may be gone.
    close();
    m_stamp = FileStamp::of(path, key);
    if (!findlicense(path)) {
        m_dbState = QStringLiteral("nofile");
        return;
    }
    // The library would block on a pipe until a writer comes, at the program's start.
    if (!isRegularFile(path)) {
        setError(QCoreApplication::translate("SetOEMID", "the product database is not a regular file").toUtf8());
        m_dbState = QStringLiteral("others");
        return;
    }
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), &m_productDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        setError(m_productDb ? sqlite3_errmsg(m_productDb) : "out of memory");
        close();
        m_dbState = QStringLiteral("others");
        return;
    }
    if (sqlite3_key(m_productDb, key.constData(), int(key.size())) != SQLITE_OK) {
        setError("Key is error!");
        m_dbState = QStringLiteral("others");
    }
    if (!readRecords())
        return;
    if (m_records.isEmpty()) {
        setError("No Data");
        m_dbState = QStringLiteral("nodata");
        return;
    }
    chooseOemId();
}

bool ProductDatabase::readRecords()
{
    // A file is only a few rows of short texts; a view can still compute rows or values
    // without end, so the rows, the length of a value and the work of the query are bounded.
    sqlite3_limit(m_productDb, SQLITE_LIMIT_LENGTH, kMaxProductValueBytes);
    ReadBudget budget;
    sqlite3_progress_handler(m_productDb, kProgressStep, spendReadWork, &budget);
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(m_productDb, "select * from productinfo", -1, &statement, nullptr);
    const int columns = statement ? sqlite3_column_count(statement) : 0;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(statement)) != SQLITE_ROW)
            break;
        if (m_records.size() == kMaxProductRows) {
            budget.hit = Bound::Rows;
            break;
        }
        ProductRecord record;
        record.id = int32_t(std::atoi(columnText(statement, 0).constData()));
        // The table has two columns; a row is read by the real column count so that a
        // differently shaped table cannot shift the reading.
        if (columns > 1) {
            record.blob = sqlite3_column_type(statement, 1) == SQLITE_BLOB;
            record.value = record.blob ? QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 1)),
                                                    sqlite3_column_bytes(statement, 1))
                                       : columnText(statement, 1);
        }
        m_records.append(record);
    }
    const bool done = rc == SQLITE_DONE;
    if (!done && budget.hit == Bound::None)
        setError(rc == SQLITE_TOOBIG ? tooLongText().toUtf8() : QByteArray(sqlite3_errmsg(m_productDb)));
    else if (!done)
        setError(boundText(budget.hit).toUtf8());
    sqlite3_finalize(statement);
    sqlite3_progress_handler(m_productDb, 0, nullptr, nullptr);
    if (done)
        return true;
    m_records.clear();
    m_dbState = QStringLiteral("others");
    return false;
}

void ProductDatabase::chooseOemId()
{
    const ProductRecord *chosen = nullptr;
    for (const ProductRecord &record : std::as_const(m_records)) {
        if (!record.value.isEmpty()) {
            chosen = &record;
            break;
        }
    }
    // The record holds 31 bytes; a longer ID is refused rather than written cut.
    const QByteArray candidate =
        chosen && chosen->value.size() <= kMaxProductOemId ? chosen->value.trimmed() : QByteArray();
    if (chosen && chosen->blob) {
        refuseValue(QCoreApplication::translate("SetOEMID", "the OEM ID is binary data (BLOB), not text"));
        return;
    }
    if (candidate.isEmpty()) {
        m_oemId = QStringLiteral("000");
        m_dbState = QStringLiteral("novalue");
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString oemId = utf8.decode(candidate);
    if (utf8.hasError()) {
        refuseValue(QCoreApplication::translate("SetOEMID", "the OEM ID is not UTF-8 text"));
        return;
    }
    // Every device written gets a factory record: an ID no record can hold is never written.
    const QString problem = recordFieldsProblem(QString(), QString(), oemId, QString());
    if (!problem.isEmpty()) {
        refuseValue(problem);
        return;
    }
    m_oemId = oemId;
    m_chosen = true;
}

void ProductDatabase::refuseValue(const QString &reason)
{
    setError(reason.toUtf8());
    m_oemId = QStringLiteral("000");
    m_dbState = QStringLiteral("others");
}
