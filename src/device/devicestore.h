// The rows of one tab's device table as the engines see them: one DEV_INFO record and
// eight cell texts per row. Worker threads, progress threads and device callbacks use
// the thread-safe accessors (each holds the table mutex for its whole run); cell writes
// are published as signals in the order they were made, so the GUI thread can mirror
// them into its item model without touching it from other threads.
// Every clear() starts a new generation of rows. A batch remembers the generation it was
// started on and passes it to the row accessors: once the table was searched again, its
// writes and record changes are dropped instead of landing on a different device's row.
#pragma once

#include "device/devicerow.h"
#include "device/devinfo.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceStore : public QObject
{
    Q_OBJECT
public:
    // Any generation: the accessors' default, for callers that own the rows they name.
    static constexpr uint64_t kAnyGeneration = 0;

    explicit DeviceStore(QObject *parent = nullptr);
    ~DeviceStore() override;  // logs out every logged-in row

    int rowCount() const;
    // A tab's table holds kMaxDeviceRows rows; the companion lists every device found.
    void setRowLimit(int rows);
    int rowLimit() const;
    bool isFull() const;
    // The rows' generation: starts at 1, one more with every clear().
    uint64_t generation() const;

    // Appends a row; its record's rowIndex becomes the row. Returns the row, or -1 when full.
    int appendRow(const DEV_INFO &record, const RowTexts &cells);
    // Logs out every logged-in row, then removes all rows.
    void clear();

    // The generation-taking accessors do nothing (and return false) when the rows are of
    // another generation than the one given.
    bool setCellText(int row, int column, const QString &text, uint64_t generation = kAnyGeneration);
    QString cellText(int row, int column) const;
    // Copies the record kept under the row's column 0; false when there is none.
    bool getDevInfo(int row, int column, DEV_INFO *destination, uint64_t generation = kAnyGeneration) const;
    bool clearLoginId(int row, uint64_t generation = kAnyGeneration);
    // Changes the row's record under the table mutex; false when the row has none.
    bool updateRecord(int row, const std::function<void(DEV_INFO &)> &change,
                      uint64_t generation = kAnyGeneration);

signals:
    void cellTextChanged(int row, int column, const QString &text);
    void cleared();

private:
    struct Row {
        DEV_INFO record;
        RowTexts cells;
    };
    void logoutAllLocked();
    bool validLocked(int row, uint64_t generation) const;

    mutable std::mutex m_tableMutex;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_rowLimit = kMaxDeviceRows;
    uint64_t m_generation = 1;
};
