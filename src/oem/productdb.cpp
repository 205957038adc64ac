#define SQLITE_HAS_CODEC 1
#include "oem/productdb.h"

#include <QFileInfo>

#include <sqlite3.h>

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

void ProductDatabase::setError(const char *text)
{
    m_dbError = QByteArray(text ? text : "").left(kMaxErrorLength);
}

void ProductDatabase::loadProductInfo(const QString &path, const QByteArray &key)
{
    m_chosen = false;
    if (!findlicense(path)) {
        m_dbState = QStringLiteral("nofile");
        return;
    }
    close();
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open(file.constData(), &m_productDb) != SQLITE_OK) {
        setError(m_productDb ? sqlite3_errmsg(m_productDb) : "out of memory");
        close();
        m_dbState = QStringLiteral("others");
        return;
    }
    if (sqlite3_key(m_productDb, key.constData(), int(key.size())) != SQLITE_OK) {
        setError("Key is error!");
        m_dbState = QStringLiteral("others");
    }

    m_records.clear();
    char **table = nullptr;
    int rows = 0;
    int columns = 0;
    char *message = nullptr;
    if (sqlite3_get_table(m_productDb, "select * from productinfo", &table, &rows, &columns, &message) != SQLITE_OK) {
        setError(sqlite3_errmsg(m_productDb));
        m_dbState = QStringLiteral("others");
        sqlite3_free(message);
        sqlite3_free_table(table);
        return;
    }
    if (rows == 0) {
        setError("No Data");
        m_dbState = QStringLiteral("nodata");
        sqlite3_free(message);
        sqlite3_free_table(table);
        return;
    }
    // Row 0 holds the column names. The table has two columns; a row is read by the
    // real column count so that a differently shaped table cannot shift the reading.
    for (int r = 1; r <= rows; ++r) {
        char **cells = table + r * columns;
        ProductRecord record;
        record.id = cells[0] ? int32_t(std::atoi(cells[0])) : 0;
        if (columns > 1 && cells[1])
            record.value = QByteArray(cells[1]);
        m_records.append(record);
    }
    sqlite3_free_table(table);

    QByteArray candidate;
    bool found = false;
    for (const ProductRecord &record : std::as_const(m_records)) {
        if (record.value.isEmpty())
            continue;
        found = true;
        // The record holds 31 characters; a longer ID is refused rather than written cut.
        if (record.value.size() <= kMaxProductOemId)
            candidate = record.value.trimmed();
        break;
    }
    if (!found || candidate.isEmpty()) {
        m_oemId = QStringLiteral("000");
        m_dbState = QStringLiteral("novalue");
        return;
    }
    m_oemId = QString::fromLatin1(candidate);
    m_chosen = true;
}
