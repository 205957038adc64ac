// The OEM ID tab's factory-record upload: "uploadsetedlog" runs one upload on a worker
// thread; its boxes are shown, in the run's order, while the worker waits for each to close.
#include "oem/setoemid.h"

#include "oem/recorduploader.h"
#include "ui_setoemid.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QColor>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {

// The bar's colour while a run's end is shown: green when every record went, red when any
// failed; neutral again with no style.
void markBar(QProgressBar *bar, bool allWent)
{
    bar->setStyleSheet(QStringLiteral("QProgressBar::chunk{background:%1;}")
                           .arg(QColor(allWent ? QColor(0, 150, 0) : QColor(200, 0, 0)).name()));
}

// One run: the engine, its thread, and the boxes it asks for. A child of the tab, so a tab
// closed during a run lets the worker go on without boxes and waits for it.
class UploadRun : public QObject
{
public:
    UploadRun(QWidget *tab, QProgressBar *bar, const UploadOptions &options)
        : QObject(tab), uploader(options)
    {
        // Queued before the end box, so the bar has its colour while the box is up.
        connect(&uploader, &RecordUploader::ending, this, [bar](bool allWent) { markBar(bar, allWent); },
                Qt::QueuedConnection);
        connect(&uploader, &RecordUploader::message, this,
                [tab](const QString &title, const QString &text) {
                    CMessageBox::showInformation(tab->window(), title, text);
                },
                Qt::BlockingQueuedConnection);
        worker = QThread::create([this] { uploader.uploadRecords(); });
        worker->setObjectName(QStringLiteral("record-upload"));  // in the log
    }
    ~UploadRun() override
    {
        disconnect(&uploader, nullptr, this, nullptr);
        // A box the worker is waiting for is dropped, which lets it go on.
        QCoreApplication::removePostedEvents(this);
        worker->wait();
        delete worker;
    }

    RecordUploader uploader;
    QThread *worker = nullptr;
};

} // namespace

void SetOEMID::updatelogbtnclick()
{
    ui->updatelog->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto *run = new UploadRun(this, ui->progressBar, UploadOptions::fromSettings());
    connect(&run->uploader, &RecordUploader::progress, this, &SetOEMID::setprogress, Qt::QueuedConnection);
    connect(run->worker, &QThread::finished, this, [this, run] {
        // Progress posted before the end is applied first; then the bar goes back to 0.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        ui->progressBar->setValue(0);
        ui->progressBar->setStyleSheet(QString());
        delete run;
        ui->updatelog->setEnabled(true);
        QApplication::restoreOverrideCursor();
        releaseMouse();
    });
    run->worker->start();
}

void SetOEMID::setprogress(int done, int total)
{
    ui->progressBar->setOrientation(Qt::Horizontal);
    ui->progressBar->setRange(0, total);
    ui->progressBar->setValue(done);
}
