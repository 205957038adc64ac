// The rows of one tab's device table as the engines see them: one DEV_INFO record and
// eight cell texts per row. Worker threads, progress threads and device callbacks use
// the thread-safe accessors (each holds the table mutex for its whole run); cell writes
// are published as signals in the order they were made, so the GUI thread can mirror
// them into its item model without touching it from other threads.
#pragma once

#include "device/devicerow.h"
#include "device/devinfo.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceStore : public QObject
{
    Q_OBJECT
public:
    explicit DeviceStore(QObject *parent = nullptr);
    ~DeviceStore() override;  // logs out every logged-in row

    int rowCount() const;
    bool isFull() const { return rowCount() >= kMaxDeviceRows; }

    // Appends a row; its record's rowIndex becomes the row. Returns the row, or -1 when full.
    int appendRow(const DEV_INFO &record, const RowTexts &cells);
    // Logs out every logged-in row, then removes all rows.
    void clear();

    void setCellText(int row, int column, const QString &text);
    QString cellText(int row, int column) const;
    // Copies the record kept under the row's column 0; false when there is none.
    bool getDevInfo(int row, int column, DEV_INFO *destination) const;
    bool clearLoginId(int row);
    // Changes the row's record under the table mutex; false when the row has none.
    bool updateRecord(int row, const std::function<void(DEV_INFO &)> &change);

signals:
    void cellTextChanged(int row, int column, const QString &text);
    void cleared();

private:
    struct Row {
        DEV_INFO record;
        RowTexts cells;
    };
    void logoutAllLocked();

    mutable std::mutex m_tableMutex;
    std::vector<std::unique_ptr<Row>> m_rows;
};
