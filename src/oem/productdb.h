// The product information database: an encrypted SQLite file "license.db" beside the
// program whose table `productinfo` (integer key, OEM ID text) gives the OEM ID that
// provisioning writes. No widgets; the tab shows what the load leaves here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

struct sqlite3;

struct ProductRecord {
    int32_t id = 0;      // first column, leading digits of its text
    QByteArray value;    // second column; empty for NULL
};

// Longest OEM ID a product record may hold; a longer one is refused, never cut.
constexpr int kMaxProductOemId = 31;

class ProductDatabase
{
public:
    ProductDatabase() = default;
    ~ProductDatabase();
    ProductDatabase(const ProductDatabase &) = delete;
    ProductDatabase &operator=(const ProductDatabase &) = delete;

    // "/license.db" under the application directory.
    static QString defaultPath(const QString &appDir);
    // Whether the database file exists; it is not opened.
    static bool findlicense(const QString &path);

    // Reads the file with the key and chooses the OEM ID. The outcome is in dbState():
    // "ok", "nofile", "others" (dbError() holds why), "nodata" or "novalue".
    void loadProductInfo(const QString &path, const QByteArray &key);

    QString oemId() const { return m_oemId; }
    QString dbState() const { return m_dbState; }
    QByteArray dbError() const { return m_dbError; }
    // True when the last load chose an OEM ID (the tab's label shows it then).
    bool oemIdChosen() const { return m_chosen; }
    const QVector<ProductRecord> &productRecords() const { return m_records; }

private:
    void setError(const char *text);
    void close();

    QString m_oemId = QStringLiteral("000");
    QString m_dbState = QStringLiteral("ok");
    QByteArray m_dbError;
    bool m_chosen = false;
    QVector<ProductRecord> m_records;
    sqlite3 *m_productDb = nullptr;  // stays open after a successful load
};
