// Makes SQLCipher product databases for tests, through the library itself.
#pragma once

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QFile>

// Runs `sql` in the file at `path` keyed with `key` (made when missing); false with the
// library's message.
inline bool makeSqlCipherFileIn(const QString &path, const QByteArray &key, const QByteArray &sql,
                                QString *error = nullptr)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    bool ok = sqlite3_open(file.constData(), &db) == SQLITE_OK &&
              sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    char *message = nullptr;
    if (ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        ok = false;
        if (error)
            *error = QString::fromUtf8(message);
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

// Creates `path` afresh keyed with `key` and runs `sql` in it; false with the library's message.
inline bool makeSqlCipherFile(const QString &path, const QByteArray &key, const QByteArray &sql, QString *error)
{
    QFile::remove(path);
    return makeSqlCipherFileIn(path, key, sql, error);
}

// A product table holding `values` in order (a null QByteArray becomes NULL).
inline QByteArray productTableSql(const QList<QByteArray> &values)
{
    QByteArray sql = "CREATE TABLE productinfo (id INTEGER PRIMARY KEY, oemid TEXT);";
    int id = 1;
    for (const QByteArray &v : values) {
        QByteArray quoted = v.isNull() ? QByteArray("NULL") : "'" + QByteArray(v).replace("'", "''") + "'";
        sql += "INSERT INTO productinfo VALUES (" + QByteArray::number(id++) + ", " + quoted + ");";
    }
    return sql;
}
