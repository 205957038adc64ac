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
    QByteArray value;    // second column, all its bytes; empty for NULL
    bool blob = false;   // the second column is binary data, which is never an OEM ID
};

// Longest OEM ID a product record may hold, in UTF-8 bytes; a longer one is refused, never cut.
constexpr int kMaxProductOemId = 31;

// Bounds of one load. A product table is a few rows of short texts, but the file may hold
// a view that computes rows or values without end; a load that passes a bound is refused
// with state "others" and a text that names the bound.
constexpr int kMaxProductRows = 10000;
constexpr int kMaxProductValueBytes = 1024;  // any text or BLOB the query produces
constexpr int kMaxReadWork = 200000;         // virtual machine steps of the query (a full table takes 40000)
constexpr int kProgressStep = 1000;          // steps between two checks of that bound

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
    // "ok", "nofile", "others" (dbError() holds why), "nodata" or "novalue". An OEM ID
    // that is not UTF-8 text, or that no factory record could hold, gives "others".
    void loadProductInfo(const QString &path, const QByteArray &key);
    // Loads again when the file (its presence, identity, size or times) or the key differs
    // from the last load, or when nothing was loaded yet; true when it loaded.
    bool reloadIfChanged(const QString &path, const QByteArray &key);

    QString oemId() const { return m_oemId; }
    QString dbState() const { return m_dbState; }
    QByteArray dbError() const { return m_dbError; }
    // True when the last load chose an OEM ID (the tab's label shows it then).
    bool oemIdChosen() const { return m_chosen; }
    const QVector<ProductRecord> &productRecords() const { return m_records; }

private:
    // What a load read: a file replaced, rewritten or created since gives another stamp.
    struct FileStamp {
        bool loaded = false;
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        QByteArray key;
        static FileStamp of(const QString &path, const QByteArray &key);
        bool operator==(const FileStamp &) const = default;
    };

    bool readRecords();
    void chooseOemId();
    void refuseValue(const QString &reason);
    void setError(const QByteArray &text);
    void close();

    QString m_oemId = QStringLiteral("000");
    QString m_dbState = QStringLiteral("ok");
    QByteArray m_dbError;
    bool m_chosen = false;
    QVector<ProductRecord> m_records;
    sqlite3 *m_productDb = nullptr;  // stays open after a successful load
    FileStamp m_stamp;
};
