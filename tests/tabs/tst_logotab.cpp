// The logo tab's form against simulated recorders: the recorder-only table with type
// names and gateways, selection, add and double-click logins in its own columns, the
// picture fields with their file dialogs, the folders they remember and the check of a
// chosen picture, the logo check's messages, the link fields, the layout's free height and
// the visible keyboard focus.
#include "tabdriver.h"
#include "common/filebytes.h"

#include "device/devicestore.h"
#include "logo/upgradelogowidget.h"
#include "common/devsimfixture.h"
#include "widgets/logindlg.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Gathers the text of column c in row order; every row must have an item in that column, since a
// missing one would be dereferenced as null.
QStringList column(QStandardItemModel *model, int c)
{
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->item(r, c)->text();
    return texts;
}

// Builds a simulated device with the given device type and gateway and one "admin" user whose
// password is "pw", the pair the login helper below types in.
QJsonObject recorder(const QString &name, const QString &ip, int type, const QString &gateway)
{
    QJsonObject d = DevSimFixture::device(name, ip);
    d["deviceType"] = type;
    d["gateway"] = gateway;
    d["users"] = QJsonArray{QJsonObject{{"name", "admin"}, {"password", "pw"}}};
    return d;
}

// Fills the login dialog with the address, an empty second field, user "admin" and the given
// password, then presses OK as an operator would.
void login(LoginDlg *dlg, const QString &ip, const QString &password)
{
    fillLogin(*dlg, {ip, {}, QStringLiteral("admin"), password});
    pressLoginOk(*dlg);
}

// Encodes a black width×height picture in the named format into memory, giving real JPEG or PNG
// bytes of a known size.
QByteArray picture(const char *format, int width = 320, int height = 240)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Store prefix the link label is expected to show when Config.ini sets no StorePrefix of its own.
const char *const kPrefixDefault = "https://apps.apple.com/app/";

} // namespace

// Each private slot is one Qt Test case run on a fresh UpgradeLogoWidget; a slot ending in _data
// feeds rows to the case of the same name without that suffix.
class TestLogoTab : public QObject
{
    Q_OBJECT
private:
    // Set as BREVIK_APP_DIR, so Config.ini and every test picture live in this temporary folder
    // and vanish after the run.
    QTemporaryDir m_appDir;
    QString file(const QString &name) const { return m_appDir.filePath(name); }
    static QStandardItemModel *model(UpgradeLogoWidget &tab) { return tab.table()->model(); }
    // Looks a child up by object name; a name with no match gives null, which the renamed-button
    // check relies on.
    template <typename T>
    static T *child(UpgradeLogoWidget &tab, const char *name) { return tab.findChild<T *>(QLatin1String(name)); }

private slots:
    // Runs once before all cases: points the application folder at the temporary directory and
    // writes the pictures that the check and dialog cases choose.
    void initTestCase()
    {
        QVERIFY(m_appDir.isValid());
        qputenv("BREVIK_APP_DIR", QFile::encodeName(m_appDir.path()));
        QVERIFY(writeFileBytes(file("good.jpg"), picture("JPG")));
        QVERIFY(writeFileBytes(file("boot.png"), picture("PNG")));
        // 300 bytes of 'x' are neither JPEG nor GIF, so any slot given this file fails its format
        // check.
        QVERIFY(writeFileBytes(file("broken.bin"), QByteArray(300, 'x')));
        // 1024×768 is past the 800×600 the boot check allows, as the "large boot" message shows.
        QVERIFY(writeFileBytes(file("large.jpg"), picture("JPG", 1024, 768)));
        // The "good blind logo" row expects this GIF to pass with no message, and the folder case
        // copies it.
        QVERIFY(writeFileBytes(file("good.gif"), QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")));
        // Content and extension disagree here and below: the check goes by the bytes, so these
        // fail although their names match the dialog's filter.
        QVERIFY(writeFileBytes(file("jpeg-named.gif"), picture("JPG")));
        QVERIFY(writeFileBytes(file("png-named.jpg"), picture("PNG")));
    }
    // Removing Config.ini before each case clears saved links and remembered folders, so no case
    // sees another's choices.
    void init() { QFile::remove(file("Config.ini")); }

    // Each row gives a Config.ini text, empty for none, and the iOS field, Android field and
    // prefix label a new tab should show from it.
    void linkFieldsFromSettings_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("ios");
        QTest::addColumn<QString>("android");
        QTest::addColumn<QString>("prefix");
        // With no StorePrefix saved the label falls back to the default prefix; the next row,
        // which saves only links, gets the same.
        QTest::newRow("no Config.ini") << QByteArray() << "" << "" << kPrefixDefault;
        QTest::newRow("saved links")
            << QByteArray("[AppLink]\nIOS=id4711\nAndroid=https://play.example/app\n") << "id4711"
            << "https://play.example/app" << kPrefixDefault;
        QTest::newRow("own store prefix")
            << QByteArray("[AppLink]\nStorePrefix=https://store.example/app/\n") << "" << ""
            << "https://store.example/app/";
    }
    void linkFieldsFromSettings()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, ios);
        QFETCH(QString, android);
        QFETCH(QString, prefix);
        // An empty config means no file at all, which is the "no Config.ini" case rather than an
        // empty file.
        if (!config.isEmpty())
            QVERIFY(writeFileBytes(file("Config.ini"), config));

        // The expected texts are read right after construction, so the file has to be written
        // before this.
        UpgradeLogoWidget tab;
        QCOMPARE(child<QLineEdit>(tab, "lineEditIOS")->text(), ios);
        QCOMPARE(child<QLineEdit>(tab, "lineEditAndroid")->text(), android);
        QCOMPARE(child<QLabel>(tab, "labelIosLink")->text(), prefix);

        // Both links are in view from the start: each ticked device takes of them what it
        // can. Hidden, the iOS field keeps its room.
        const QList<QWidget *> iosWidgets{child<QLabel>(tab, "labelIOS"), child<QLineEdit>(tab, "lineEditIOS"),
                                          child<QLabel>(tab, "labelIosLink")};
        auto *androidCaption = child<QLabel>(tab, "labelAndroid");
        for (QWidget *w : iosWidgets)
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
        QCOMPARE(androidCaption->text(), QStringLiteral("Android App Link"));
        // Hiding the iOS link also shortens the Android caption to "App Link"; showing it again
        // restores the longer caption.
        tab.setIosLinkVisible(false);
        for (QWidget *w : iosWidgets) {
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
            // Keeping the size when hidden is what lets the layout case below find that nothing
            // moves.
            QVERIFY(w->sizePolicy().retainSizeWhenHidden());
        }
        QCOMPARE(androidCaption->text(), QStringLiteral("App Link"));
        tab.setIosLinkVisible(true);
        QCOMPARE(androidCaption->text(), QStringLiteral("Android App Link"));

        // The skin finds the main button under its renamed object name.
        QVERIFY(!child<QPushButton>(tab, "btnModify"));
        // Capital B: the lowercase name must find nothing, as the check just above shows.
        QCOMPARE(child<QPushButton>(tab, "BtnModify")->text(), QStringLiteral("Modify"));
    }

    // While the tagger lives, translated texts come back prefixed with their context, so these
    // strings show headers, buttons and labels are translated under the tab's own context.
    void textsUseTheTabContext()
    {
        ContextTagger tagger;
        UpgradeLogoWidget tab;
        QCOMPARE(model(tab)->headerData(2, Qt::Horizontal).toString(), QStringLiteral("UpgradeLogoWidget|DevType"));
        QCOMPARE(model(tab)->headerData(4, Qt::Horizontal).toString(), QStringLiteral("UpgradeLogoWidget|Gateway"));
        QCOMPARE(child<QPushButton>(tab, "btnGeneral")->text(), QStringLiteral("UpgradeLogoWidget|GetLogoPrograms"));
        QCOMPARE(child<QLabel>(tab, "labelAndroid")->text(), QStringLiteral("UpgradeLogoWidget|Android App Link"));
    }

    // Types 0, 3 and 5 are cameras and stay out; a type outside 0..5 counts as 1.
    void searchListsRecordersOnly()
    {
        // One recorder per device type, including 9 and -1, each on its own address and gateway so
        // the rows can be told apart.
        DevSimFixture sim;
        QVERIFY2(sim.start({recorder("t0", "127.0.60.1", 0, "192.168.60.1"),
                            recorder("t1", "127.0.60.2", 1, "192.168.60.2"),
                            recorder("t2", "127.0.60.3", 2, "192.168.60.3"),
                            recorder("t3", "127.0.60.4", 3, "192.168.60.4"),
                            recorder("t4", "127.0.60.5", 4, "192.168.60.5"),
                            recorder("t5", "127.0.60.6", 5, "192.168.60.6"),
                            recorder("t9", "127.0.60.7", 9, "192.168.60.7"),
                            recorder("tm", "127.0.60.8", -1, "192.168.60.8")}),
                 qPrintable(sim.error()));
        UpgradeLogoWidget tab;
        auto *view = child<QTableView>(tab, "tableView");
        // The vertical header is hidden; row numbers appear in column 0 instead.
        QVERIFY(view->verticalHeader()->isHidden());
        QVERIFY(searchWith(tab.table(), child<QPushButton>(tab, "SearchButton")));

        QStandardItemModel *m = model(tab);
        QCOMPARE(column(m, 1), QStringList({"127.0.60.2", "127.0.60.3", "127.0.60.5", "127.0.60.7", "127.0.60.8"}));
        // Numbers run 1..5 over the kept rows, not over the eight devices found.
        QCOMPARE(column(m, 0), QStringList({"1", "2", "3", "4", "5"}));
        // The search's own type names: 1 and 2 show DVR, 4 shows NVR, and 9 and -1, read as 1,
        // show DVR as well.
        QCOMPARE(column(m, 2), QStringList({"DVR", "DVR", "NVR", "DVR", "DVR"}));
        QCOMPARE(column(m, 4),
                 QStringList({"192.168.60.2", "192.168.60.3", "192.168.60.5", "192.168.60.7", "192.168.60.8"}));
        // A search logs into nothing, so the login status column is blank on all five rows.
        QCOMPARE(column(m, 3), QStringList(5, QString()));
        // Serial, version and build date here come from the simulator for the first row, t1.
        QCOMPARE(m->item(0, 5)->text(), QStringLiteral("SN02007f003c02"));
        QCOMPARE(m->item(0, 6)->text(), QStringLiteral("V1.0.0.TEST"));
        QCOMPARE(m->item(0, 7)->text(), QStringLiteral("2021-03-04"));

        auto *select = child<QPushButton>(tab, "selectBtn");
        // The select button toggles its caption between SelectAll and UnSelectAll as it ticks and
        // unticks every row.
        QCOMPARE(select->text(), QStringLiteral("SelectAll"));
        select->click();
        QCOMPARE(select->text(), QStringLiteral("UnSelectAll"));
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>({0, 1, 2, 3, 4}));
        // Worked: with all five ticked, unticking row 1 leaves {0,2,3,4}; reversing flips each
        // row, leaving {1}.
        m->item(1, 0)->setCheckState(Qt::Unchecked);
        child<QPushButton>(tab, "btnReverse")->click();
        QCOMPARE(tab.table()->checkedRows(), std::vector<int>({1}));
    }

    // A row added by address takes its type name from the login's device type, with its
    // own list (0 "DVR", 1 "NVR", 2 "IPC", ...), and the gateway of its network settings.
    void addedRowUsesLogoColumns_data()
    {
        // Each row pairs a device type with the type name an added row must show; 5 and 9 both
        // come out DVR.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "DVR";
        QTest::newRow("1") << 1 << "NVR";
        QTest::newRow("2") << 2 << "IPC";
        QTest::newRow("5") << 5 << "DVR";
        QTest::newRow("out of range") << 9 << "DVR";
    }
    void addedRowUsesLogoColumns()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        const QString ip = QStringLiteral("127.0.61.%1").arg(type + 10);
        const QString gateway = QStringLiteral("192.168.61.%1").arg(type + 100);
        DevSimFixture sim;
        QVERIFY2(sim.start({recorder("added", ip, type, gateway)}), qPrintable(sim.error()));
        UpgradeLogoWidget tab;
        // Counts the tab's sendDevInfoSignal emissions; one added device must raise exactly one.
        QSignalSpy sent(&tab, &UpgradeLogoWidget::sendDevInfoSignal);
        // Set up before the add so the login dialog it opens is answered with the right password.
        onNextDialog<LoginDlg>([ip](LoginDlg *d) { login(d, ip, "pw"); });
        tab.on_addBtn_clicked();

        QStandardItemModel *m = model(tab);
        QCOMPARE(m->rowCount(), 1);
        // Column 5, the serial, is left out; every other column up to 7 is compared.
        const QStringList row{m->item(0, 0)->text(), m->item(0, 1)->text(), m->item(0, 2)->text(),
                              m->item(0, 3)->text(), m->item(0, 4)->text(), m->item(0, 6)->text(),
                              m->item(0, 7)->text()};
        QCOMPARE(row, QStringList({"1", ip, name, "Login Success", gateway, "V1.0.0.TEST", "2021-03-04"}));
        QVERIFY(m->item(0, 0)->isCheckable());
        // An added row is checkable but starts unticked, so it joins no batch until chosen.
        QCOMPARE(m->item(0, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(sent.count(), 1);
        DEV_INFO d;
        // The store keeps the login under row 0; a positive loginId shows the session is open.
        QVERIFY(tab.table()->store()->getDevInfo(0, 0, &d));
        QVERIFY(d.loginId > 0);
    }

    void doubleClickLogsInAgain()
    {
        DevSimFixture sim;
        QVERIFY2(sim.start({recorder("nvr", "127.0.62.1", 4, "192.168.62.1")}), qPrintable(sim.error()));
        UpgradeLogoWidget tab;
        QVERIFY(searchWith(tab.table(), child<QPushButton>(tab, "SearchButton")));
        QStandardItemModel *m = model(tab);
        QCOMPARE(m->rowCount(), 1);

        // A wrong password first: the row's status column must turn to the device's error text.
        onNextDialog<LoginDlg>([](LoginDlg *d) { login(d, QString(), "wrong"); });
        tab.on_tableView_doubleClicked(m->index(0, 1));
        // The status may change after the call returns, so it is polled for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m->item(0, 3)->text(), QStringLiteral("Password is error"), 30000);

        // A second double-click with the right password replaces the error with "Login Success".
        onNextDialog<LoginDlg>([](LoginDlg *d) { login(d, QString(), "pw"); });
        tab.on_tableView_doubleClicked(m->index(0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(m->item(0, 3)->text(), QStringLiteral("Login Success"), 30000);
        DEV_INFO d;
        QVERIFY(tab.table()->store()->getDevInfo(0, 0, &d));
        QVERIFY(d.loginId > 0);
        // The store now holds the password that succeeded, not the rejected one.
        QCOMPARE(QByteArray(d.password), QByteArray("pw"));
        QCOMPARE(m->item(0, 2)->text(), QStringLiteral("NVR"));  // the search's type name stays
    }

    void selectLogoFillsItsOwnField_data()
    {
        // Each row names a choose button, the line edit it must fill and the single name filter
        // its dialog offers.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("filter");
        QTest::newRow("boot") << "btnSelectBoot" << "lineEditBoot" << "Logo(*.jpg)";
        QTest::newRow("close") << "btnSelectClose" << "lineEditClose" << "Logo(*.jpg)";
        QTest::newRow("loss") << "btnSelectLoss" << "lineEditLoss" << "Logo(*.gif)";
        QTest::newRow("blind") << "btnSelectBlind" << "lineEditBlind" << "Logo(*.gif)";
    }
    void selectLogoFillsItsOwnField()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, filter);
        // The extension comes from the filter: for "Logo(*.jpg)", mid(7, 3) is "jpg", so the file
        // is chosen.jpg.
        const QString chosen = file(QStringLiteral("chosen.") + filter.mid(7, 3));
        // One byte makes the file exist but fail the picture check, so the choice is kept while a
        // box reports it.
        QVERIFY(writeFileBytes(chosen, "x"));
        UpgradeLogoWidget tab;
        const QStringList edits{"lineEditBoot", "lineEditClose", "lineEditLoss", "lineEditBlind"};

        QString title;
        QStringList filters;
        QString directory;
        // Records the dialog's title, filters and start folder before typing the path and
        // accepting.
        onNextDialog<QFileDialog>([&](QFileDialog *d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            directory = d->directory().absolutePath();
            // Typed as the operator would: the dialog stays in its start directory.
            d->findChild<QLineEdit *>("fileNameEdit")->setText(chosen);
            QMetaObject::invokeMethod(d, "accept");
        });
        // Held in an optional so the cancel step can put a fresh answerer with an empty list in
        // its place; emplace destroys the old one first.
        std::optional<BoxAnswerer> boxes(std::in_place);
        tab.findChild<QPushButton *>(button)->click();
        // One byte is no picture: the check at the choice says so.
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(title, QStringLiteral("Choose a file to open"));
        QCOMPARE(filters, QStringList{filter});
        // With no folder remembered yet the dialog opens at /home.
        QCOMPARE(directory, QStringLiteral("/home"));
        for (const QString &e : edits)
            QCOMPARE(tab.findChild<QLineEdit *>(e)->text(), e == edit ? chosen : QString());

        // Cancelling keeps the earlier choice.
        boxes.emplace();
        // A rejected dialog changes no field and shows no box.
        onNextDialog<QFileDialog>([](QFileDialog *d) { d->reject(); });
        tab.findChild<QPushButton *>(button)->click();
        QCOMPARE(tab.findChild<QLineEdit *>(edit)->text(), chosen);
        QVERIFY(boxes->shown.isEmpty());
    }

    // Each picture slot reaches the check in its own place; only the "Check Logo" button
    // (argument 0) announces a passing check.
    void checkLogoMessages_data()
    {
        // Per row: the four picture files, the check's argument, its expected result, and the box
        // text, empty for no box.
        QTest::addColumn<QStringList>("pictures");  // boot, loss, close, blind
        QTest::addColumn<int>("nType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QString good = "good.jpg";
        const QString bad = "broken.bin";
        // Without a boot logo both kinds of check ask for one first.
        QTest::newRow("no boot logo") << QStringList{"", "", "", ""} << 0 << false << "Please select logo first";
        QTest::newRow("no boot logo, build") << QStringList{"", "", "", ""} << 1 << false
                                             << "Please select logo first";
        QTest::newRow("png as boot") << QStringList{"boot.png", "", "", ""} << 0 << false
                                     << "Boot logo is abnormal\nnot a JPEG file";
        // The message ends with the measured size and the limit, 1024 × 768 against 800 × 600.
        QTest::newRow("large boot") << QStringList{"large.jpg", "", "", ""} << 1 << false
                                    << "Logo cannot be used,please check whether the picture meets the requirements "
                                       "\n1024 × 768, more than 800 × 600";
        // With a good boot logo each other slot is reported under its own name: loss as channel,
        // close as shutdown.
        QTest::newRow("bad loss") << QStringList{good, bad, "", ""} << 1 << false
                                  << "Channel logo is abnormal\nnot a GIF file";
        QTest::newRow("bad close") << QStringList{good, "", bad, ""} << 1 << false
                                   << "Shutdown logo is abnormal\nnot a JPEG file";
        QTest::newRow("bad blind") << QStringList{good, "", "", bad} << 1 << false
                                   << "Blind logo is abnormal\nnot a GIF file";
        // A file that does not exist is reported as unreadable rather than as a wrong format.
        QTest::newRow("missing blind") << QStringList{good, "", "", "missing.gif"} << 1 << false
                                       << "Blind logo is abnormal\nthe file cannot be read";
        QTest::newRow("passes") << QStringList{good, "", "", ""} << 0 << true << "Logo meets requirements";
        // With argument 1 a passing check returns true and shows nothing.
        QTest::newRow("passes silently") << QStringList{good, "", "", ""} << 1 << true << "";
    }
    void checkLogoMessages()
    {
        QFETCH(QStringList, pictures);
        QFETCH(int, nType);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        UpgradeLogoWidget tab;
        // Same order as the pictures column: boot, loss, close, blind.
        const char *const edits[] = {"lineEditBoot", "lineEditLoss", "lineEditClose", "lineEditBlind"};
        for (int i = 0; i < 4; ++i)
            child<QLineEdit>(tab, edits[i])->setText(pictures[i].isEmpty() ? QString() : file(pictures[i]));

        BoxAnswerer boxes;
        // Argument 0 is exercised through the Check Logo button; other values call checkBootLogo
        // directly so its return can be compared.
        if (nType == 0) {
            child<QPushButton>(tab, "btnCheckBoot")->click();
        } else {
            QCOMPARE(tab.checkBootLogo(nType), ok);
        }
        if (message.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
            return;
        }
        QCOMPARE(boxes.shown.size(), 1);
        // Each box the check shows has title Tips and a single OK button.
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Tips"));
        QCOMPARE(boxes.shown[0].text, message);
        QCOMPARE(boxes.shown[0].buttons, QStringList{"OK"});
    }

    // A chosen picture is checked at once: the check's message, then what was measured,
    // under the warning icon; a good picture says nothing.
    void pictureCheckedWhenChosen_data()
    {
        // Per row: the choose button, the picture typed into its dialog and the expected warning,
        // empty when the picture is good.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("message");
        QTest::newRow("large boot logo") << "btnSelectBoot" << "large.jpg"
                                         << "Logo cannot be used,please check whether the picture meets the "
                                            "requirements \n1024 × 768, more than 800 × 600";
        QTest::newRow("PNG as boot logo") << "btnSelectBoot" << "png-named.jpg"
                                          << "Boot logo is abnormal\nnot a JPEG file";
        QTest::newRow("JPEG as channel logo") << "btnSelectLoss" << "jpeg-named.gif"
                                              << "Channel logo is abnormal\nnot a GIF file";
        QTest::newRow("PNG as shutdown logo") << "btnSelectClose" << "png-named.jpg"
                                              << "Shutdown logo is abnormal\nnot a JPEG file";
        QTest::newRow("JPEG as blind logo") << "btnSelectBlind" << "jpeg-named.gif"
                                            << "Blind logo is abnormal\nnot a GIF file";
        QTest::newRow("good boot logo") << "btnSelectBoot" << "good.jpg" << "";
        QTest::newRow("good blind logo") << "btnSelectBlind" << "good.gif" << "";
    }
    void pictureCheckedWhenChosen()
    {
        QFETCH(QString, button);
        QFETCH(QString, picture);
        QFETCH(QString, message);
        UpgradeLogoWidget tab;
        onNextDialog<QFileDialog>([&](QFileDialog *d) {
            d->findChild<QLineEdit *>("fileNameEdit")->setText(file(picture));
            QMetaObject::invokeMethod(d, "accept");
        });
        QString shownText;
        QImage shownIcon;
        // Created only when no box is expected, to catch one if it appears; otherwise the box is
        // answered below.
        std::optional<BoxAnswerer> unexpected;
        if (message.isEmpty()) {
            unexpected.emplace();
        } else {
            onNextDialog<CMessageBox>([&](CMessageBox *box) {
                shownText = box->text();
                // The icon is taken from the box panel's label and later compared with the error
                // resource image.
                shownIcon = box->panel()->findChild<QLabel *>("msgboxex_icon_label")->pixmap().toImage();
                box->reject();
            });
        }
        child<QPushButton>(tab, qPrintable(button))->click();
        if (message.isEmpty()) {
            QVERIFY(unexpected->shown.isEmpty());
            return;
        }
        // The warning may come after the click returns, so the text is polled for up to 20
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(shownText, message, 20000);
        QCOMPARE(shownIcon, QPixmap(":/NorvUpgrade/Res/error.png").toImage());
    }

    // Each kind of file opens where the last one of its kind was chosen; "/home" before
    // that and when that folder is gone. The folders outlive the tab.
    void foldersRememberedPerKind()
    {
        QDir(m_appDir.path()).mkpath("jpegs");
        QDir(m_appDir.path()).mkpath("gifs");
        QVERIFY(QFile::copy(file("good.jpg"), file("jpegs/a.jpg")));
        QVERIFY(QFile::copy(file("good.gif"), file("gifs/b.gif")));
        // Opens the given button's dialog and returns the folder it started in; an empty choice
        // cancels, a path is typed and accepted.
        const auto opensAt = [](UpgradeLogoWidget &tab, const char *button, const QString &chosen) {
            QString directory;
            onNextDialog<QFileDialog>([&](QFileDialog *d) {
                directory = d->directory().absolutePath();
                if (chosen.isEmpty()) {
                    d->reject();
                    return;
                }
                d->findChild<QLineEdit *>("fileNameEdit")->setText(chosen);
                QMetaObject::invokeMethod(d, "accept");
            });
            // Absorbs any box the picture check shows, so the helper never waits on one.
            BoxAnswerer boxes;
            tab.findChild<QPushButton *>(button)->click();
            return directory;
        };
        const QString jpegs = QDir(file("jpegs")).absolutePath();
        const QString gifs = QDir(file("gifs")).absolutePath();
        {
            UpgradeLogoWidget tab;
            // Worked: boot opens at /home and picks jpegs/a.jpg; close, also JPEG, then opens at
            // jpegs; loss, a GIF, stays at /home until blind picks gifs/b.gif, after which loss
            // opens at gifs.
            QCOMPARE(opensAt(tab, "btnSelectBoot", file("jpegs/a.jpg")), QStringLiteral("/home"));
            QCOMPARE(opensAt(tab, "btnSelectClose", QString()), jpegs);  // JPEG, like the boot logo
            QCOMPARE(opensAt(tab, "btnSelectLoss", QString()), QStringLiteral("/home"));
            QCOMPARE(opensAt(tab, "btnSelectBlind", file("gifs/b.gif")), QStringLiteral("/home"));
            QCOMPARE(opensAt(tab, "btnSelectLoss", QString()), gifs);
        }
        // The JPEG folder is stored under Folders/JpegLogo in Config.ini, which is where a new tab
        // finds it.
        QCOMPARE(QSettings(file("Config.ini"), QSettings::IniFormat).value("Folders/JpegLogo").toString(), jpegs);
        UpgradeLogoWidget again;
        QCOMPARE(opensAt(again, "btnSelectBoot", QString()), jpegs);
        // Once the remembered GIF folder is deleted, the blind dialog falls back to /home.
        QVERIFY(QDir(gifs).removeRecursively());
        QCOMPARE(opensAt(again, "btnSelectBlind", QString()), QStringLiteral("/home"));
    }

    // The table takes the free height of the tab; the summary of a batch stays as high as
    // its line; hiding the iOS field moves nothing.
    void tableTakesTheFreeHeight()
    {
        UpgradeLogoWidget tab;
        tab.resize(1100, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto *view = child<QTableView>(tab, "tableView");
        // Growing the window by 300 pixels must grow the table by the same 300, so nothing else
        // takes free height.
        const int before = view->height();
        tab.resize(1100, 1000);
        QTRY_COMPARE(view->height(), before + 300);

        // Records each listed widget's rectangle in tab coordinates so any move caused by hiding
        // or showing shows up.
        const auto places = [&tab] {
            QList<QRect> rects;
            for (const char *name : {"tableView", "groupBox", "groupBoxLink", "btnGeneral", "BtnModify"}) {
                auto *w = tab.findChild<QWidget *>(name);
                rects << QRect(w->mapTo(&tab, QPoint(0, 0)), w->size());
            }
            return rects;
        };
        const QList<QRect> shown = places();
        tab.setIosLinkVisible(false);
        QCoreApplication::processEvents();
        // The iOS controls keep their room when hidden, so every rectangle stays the same.
        QCOMPARE(places(), shown);
        tab.setIosLinkVisible(true);

        QLabel *summary = tab.batchSummary();
        summary->setText(QStringLiteral("Batch finished: 3 succeeded, 1 failed"));
        summary->show();
        QTRY_VERIFY(summary->isVisible());
        QCoreApplication::processEvents();
        // Under three line spacings tall: the one-line summary does not stretch into free height.
        QVERIFY2(summary->height() < 3 * summary->fontMetrics().lineSpacing(), qPrintable(QString::number(summary->height())));
        // The link box still sits where it was before the summary appeared.
        QCOMPARE(child<QGroupBox>(tab, "groupBoxLink")->geometry(), shown[2]);
    }

    // With the skin, every control that takes the keyboard focus looks different with it.
    void focusIsVisibleOnEveryControl()
    {
        // The skin's stylesheet path comes from the BREVIK_SKIN_CSS macro.
        QFile css(QStringLiteral(BREVIK_SKIN_CSS));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        UpgradeLogoWidget tab;
        tab.resize(1100, 760);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.activateWindow();
        QTRY_VERIFY(tab.isActiveWindow());
        // Focus is parked on the password field between checks so each control is grabbed once
        // without focus; that field itself is skipped.
        auto *elsewhere = child<QLineEdit>(tab, "lineEditPassword");
        int checked = 0;
        for (QWidget *w : tab.findChildren<QWidget *>()) {
            // Only visible, enabled controls that accept tab focus are checked.
            if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w == elsewhere)
                continue;
            elsewhere->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(elsewhere->hasFocus());
            const QImage without = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(w->hasFocus());
            // The picture with focus must differ from the one without; a failure names the
            // control.
            QVERIFY2(w->grab().toImage() != without, qPrintable(w->objectName()));
            ++checked;
        }
        // The application stylesheet is cleared so the skin does not carry into later cases.
        qApp->setStyleSheet(QString());
        // At least 15 controls must have been checked, so a loop that skipped everything cannot
        // pass.
        QVERIFY(checked >= 15);
    }
};

// Creates the application and runs each private slot of the class as a test case.
QTEST_MAIN(TestLogoTab)
#include "tst_logotab.moc"
