/*
 * Tests the static show functions of CMessageBox by running each one modally and inspecting the
 * box from inside its own event loop. runBox queues a zero-delay timer that fires once the modal
 * loop spins: it copies what the box shows into a Seen record, lets the test's act() press a
 * button, and rejects the box if it is still open so show() returns. Checks on Seen and on the
 * returned index happen only after show() has returned. init() gives every test a fresh frameless
 * parent at a fixed odd-sized geometry, and cleanup() destroys it.
 */
#include "widgets/messagebox.h"
#include "dimscenario.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <functional>

namespace {

using ShowFunction = int (*)(QWidget *, const QString &, const QString &, const QString &,
                             const QString &, const QString &);

// What a running box showed, collected while it runs and checked after it returned,
// so a failed check never leaves a modal loop behind.
struct Seen {
    bool found = false;
    // Top-level geometry of the box itself, which is in global coordinates, so it can be compared
    // with the parent's geometry.
    QRect overlay;
    // Panel rectangle mapped to global coordinates, so centring can be checked against the overlay
    // rectangle.
    QRect panel;
    bool panelVisible = false;
    QStringList buttonTexts;
    QString text;
    QString title;
    QImage icon;
    // Mask in the panel's own coordinates, so QPoint(0, 0) is the panel's top-left corner.
    QRegion mask;
};

QStringList buttonTexts(const CMessageBox *box)
{
    QStringList texts;
    // Precondition: the panel has a child named msgbox_buttonbox, since the pointer is used
    // without a null check; the texts come back in the button box's own order.
    const auto *buttons = box->panel()->findChild<QDialogButtonBox *>(QStringLiteral("msgbox_buttonbox"));
    for (const QAbstractButton *b : buttons->buttons())
        texts << b->text();
    return texts;
}

// Runs show() and, once the box is up, records it and lets act() answer it.
int runBox(const std::function<int()> &show, Seen &seen, const std::function<void(CMessageBox *)> &act)
{
    // The timer fires only after show() enters its modal loop; the reference captures stay valid
    // because show() blocks until the box closes, and so before runBox returns.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<CMessageBox *>(QApplication::activeModalWidget());
        // When no CMessageBox is the active modal widget, seen.found stays false, and the tests
        // assert on that.
        if (!box)
            return;
        seen.found = true;
        seen.overlay = box->geometry();
        seen.panel = QRect(box->panel()->mapToGlobal(QPoint(0, 0)), box->panel()->size());
        seen.panelVisible = box->panel()->isVisible();
        seen.buttonTexts = buttonTexts(box);
        seen.text = box->text();
        seen.title = box->windowTitle();
        const auto *icon = box->panel()->findChild<QLabel *>(QStringLiteral("msgboxex_icon_label"));
        seen.icon = icon->pixmap().toImage();
        seen.mask = box->panel()->mask();
        act(box);
        // Tests that pass an empty act() rely on this reject to get show() to return.
        if (box->isVisible())  // act() did not answer
            box->reject();
    });
    return show();
}

QAbstractButton *buttonWithText(CMessageBox *box, const QString &text)
{
    const auto *buttons = box->panel()->findChild<QDialogButtonBox *>(QStringLiteral("msgbox_buttonbox"));
    for (QAbstractButton *b : buttons->buttons()) {
        if (b->text() == text)
            return b;
    }
    // A nullptr here makes clickText do nothing, which leaves the box open for runBox to reject.
    return nullptr;
}

void clickText(CMessageBox *box, const QString &text)
{
    if (QAbstractButton *b = buttonWithText(box, text))
        QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class MessageBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_parent = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        // The odd 601 by 401 size makes centring round: a 300-wide panel gets an offset of (601 -
        // 300) / 2 = 150.
        m_parent->setGeometry(100, 80, 601, 401);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }
    void cleanup() { m_parent.reset(); }

    void emptyFirstTextGivesOk()
    {
        Seen seen;
        // With every button text left empty the box shows a single OK button, and pressing it
        // returns its index, 0.
        const int result = runBox(
            [&] { return CMessageBox::showWarning(m_parent.get(), QStringLiteral("Tip"), QStringLiteral("Choose a file")); },
            seen, [](CMessageBox *box) { clickText(box, QStringLiteral("OK")); });
        QVERIFY(seen.found);
        QCOMPARE(seen.buttonTexts, QStringList{QStringLiteral("OK")});
        QCOMPARE(result, 0);
        QCOMPARE(seen.text, QStringLiteral("Choose a file"));
        QCOMPARE(seen.title, QStringLiteral("Tip"));
    }

    // A window manager activates the overlay on a click; the panel must come back on top
    // with its focus, and the overlay shows the window darkened, not black.
    void overlayClickKeepsPanelInFront()
    {
        // Drops the default parent so the light window is the only thing the overlay can cover.
        m_parent.reset();
        std::unique_ptr<QWidget> light = lightWindow();
        light->show();
        QVERIFY(QTest::qWaitForWindowExposed(light.get()));
        // Activates the clicked widget's window before clicking, then converts the global point to
        // the target's local coordinates for QTest.
        const Clicker activateAndClick = [](QWidget *target, const QPoint &global) {
            target->window()->activateWindow();
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(global));
        };
        const DimSeen seen = runDimScenario(light.get(), activateAndClick, paintedPixel);
        QVERIFY(seen.boxUp);
        QVERIFY(seen.panelFocusedAfterOverlayClick);
        QCOMPARE(seen.result, 1);
        // A lightness between 80 and 180 means the window shows through darkened; a black overlay
        // would fall below 80.
        QVERIFY2(seen.overlayPixel.lightness() > 80 && seen.overlayPixel.lightness() < 180,
                 qPrintable(seen.overlayPixel.name()));
        QVERIFY2(seen.panelPixel.lightness() > 225, qPrintable(seen.panelPixel.name()));
    }

    void overlayCoversParentPanelCentred()
    {
        Seen seen;
        // The empty act() leaves the answer to runBox's reject; the returned index is not checked
        // here.
        runBox([&] { return CMessageBox::showCritical(m_parent.get(), QString(), QStringLiteral("Login timeout")); },
               seen, [](CMessageBox *) {});
        QVERIFY(seen.found);
        QCOMPARE(seen.overlay, m_parent->geometry());
        QVERIFY(seen.panelVisible);
        QVERIFY(seen.panel.width() >= 250);
        // Integer division: with an overlay 601 wide and a panel 300 wide, the panel sits 150
        // pixels in from the overlay's left edge.
        QCOMPARE(seen.panel.x(), seen.overlay.x() + (seen.overlay.width() - seen.panel.width()) / 2);
        QCOMPARE(seen.panel.y(), seen.overlay.y() + (seen.overlay.height() - seen.panel.height()) / 2);
        // Rounded corners: the mask leaves the corner pixel out but keeps the middle.
        QVERIFY(!seen.mask.contains(QPoint(0, 0)));
        QVERIFY(seen.mask.contains(QPoint(seen.panel.width() / 2, seen.panel.height() / 2)));
    }

    // Whatever the caller hands in, the box covers the window it belongs to, with the panel
    // centred on it: a widget inside the window, or no parent (the tabs pass the active
    // window, which is none while another program has the focus).
    void overlayCoversTheOwnersWindow_data()
    {
        // Row values name the parent handed to showWarning; the test function maps each one to a
        // pointer.
        QTest::addColumn<QString>("parent");
        QTest::newRow("the window") << "window";
        QTest::newRow("a widget inside it") << "child";
        QTest::newRow("none, the window active") << "none";
        QTest::newRow("none, nothing active") << "none, inactive";
    }
    void overlayCoversTheOwnersWindow()
    {
        QFETCH(QString, parent);
        auto *inside = new QWidget(m_parent.get());
        inside->setGeometry(20, 30, 200, 100);
        inside->show();
        // "window" passes the top-level, "child" the inner widget, and both "none" rows pass
        // nullptr.
        QWidget *given = parent == "window" ? m_parent.get() : parent == "child" ? inside : nullptr;
        if (parent == "none") {
            QApplication::setActiveWindow(m_parent.get());
            // Activation goes through the platform and can arrive later, so QTRY_COMPARE polls
            // until it takes effect.
            QTRY_COMPARE(QApplication::activeWindow(), m_parent.get());
        } else if (parent == "none, inactive") {
            QApplication::setActiveWindow(nullptr);
            QCOMPARE(QApplication::activeWindow(), nullptr);
        }
        // The window moved after it was shown: the box goes where it is now.
        m_parent->move(140, 90);
        Seen seen;
        QWidget *owner = nullptr;
        runBox([&] { return CMessageBox::showWarning(given, QStringLiteral("Prompt"), QStringLiteral("Please choose way")); },
               seen, [&owner](CMessageBox *box) { owner = box->parentWidget(); });
        QVERIFY(seen.found);
        // For every row the box ends up parented to the top-level window, even when a child widget
        // or nothing was passed.
        QCOMPARE(owner, m_parent.get());
        QCOMPARE(seen.overlay, QRect(m_parent->mapToGlobal(QPoint(0, 0)), m_parent->size()));
        QVERIFY((seen.panel.center() - seen.overlay.center()).manhattanLength() <= 1);  // odd sizes round
    }

    void resultIsPressedButtonIndex_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        // The expected result is the button's position in the argument list: Yes is 0, No is 1,
        // Later is 2.
        QTest::newRow("first") << "Yes" << 0;
        QTest::newRow("second") << "No" << 1;
        QTest::newRow("third") << "Later" << 2;
    }
    void resultIsPressedButtonIndex()
    {
        QFETCH(QString, press);
        Seen seen;
        const int result = runBox(
            [&] {
                return CMessageBox::showInformation(m_parent.get(), QString(), QStringLiteral("Reboot?"),
                                                    QStringLiteral("Yes"), QStringLiteral("No"),
                                                    QStringLiteral("Later"));
            },
            seen, [&](CMessageBox *box) { clickText(box, press); });
        QCOMPARE(seen.buttonTexts.size(), 3);
        QTEST(result, "expected");
    }

    void emptyMiddleTextSkipsButton()
    {
        Seen seen;
        runBox([&] {
                   return CMessageBox::showWarning(m_parent.get(), QString(), QStringLiteral("x"),
                                                   QStringLiteral("A"), QString(), QStringLiteral("C"));
               },
               seen, [](CMessageBox *) {});
        // Only the count and the presence of C are checked, not the order of the two buttons.
        QCOMPARE(seen.buttonTexts.size(), 2);
        QVERIFY(seen.buttonTexts.contains(QStringLiteral("C")));
    }

    void escapeAnswersNoButton()
    {
        Seen seen;
        bool panelHidden = false;
        const int result = runBox(
            [&] { return CMessageBox::showWarning(m_parent.get(), QString(), QStringLiteral("x")); }, seen,
            [&](CMessageBox *box) {
                // Escape goes to the panel; the answer is NoButton, and the panel is already
                // hidden when act() returns.
                QTest::keyClick(box->panel(), Qt::Key_Escape);
                panelHidden = box->panel()->isHidden();
            });
        QCOMPARE(result, int(CMessageBox::NoButton));
        QVERIFY(panelHidden);
    }

    void iconPerFunction_data()
    {
        QTest::addColumn<void *>("function");
        QTest::addColumn<QString>("image");
        QTest::newRow("information") << reinterpret_cast<void *>(&CMessageBox::showInformation)
                                     << ":/NorvUpgrade/Res/infomation.png";
        QTest::newRow("warning") << reinterpret_cast<void *>(&CMessageBox::showWarning)
                                 << ":/NorvUpgrade/Res/error.png";
        QTest::newRow("critical") << reinterpret_cast<void *>(&CMessageBox::showCritical)
                                  << ":/NorvUpgrade/Res/error.png";
    }
    void iconPerFunction()
    {
        QFETCH(void *, function);
        QFETCH(QString, image);
        const auto show = reinterpret_cast<ShowFunction>(function);
        Seen seen;
        runBox([&] { return show(m_parent.get(), QString(), QStringLiteral("x"), QString(), QString(), QString()); },
               seen, [](CMessageBox *) {});
        const QImage expected(image);
        // Guards against a missing resource, which would otherwise produce a null image to compare
        // against.
        QVERIFY(!expected.isNull());
        // A pixmap keeps premultiplied pixels; compare in that form so no rounding separates the two.
        QCOMPARE(seen.icon.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void questionIconIsBundled()
    {
        // Built directly without exec(), since only the icon label's pixmap is inspected.
        CMessageBox box(CMessageBox::Question, QString(), QStringLiteral("?"), QDialogButtonBox::NoButton, nullptr);
        const auto *icon = box.panel()->findChild<QLabel *>(QStringLiteral("msgboxex_icon_label"));
        QVERIFY(!icon->pixmap().isNull());
    }

    void okUsesToolkitTranslation()
    {
        QTranslator qt;
        QVERIFY(qt.load(QStringLiteral(BREVIK_BIN_DIR "/language/SimpChinese_Qt.qm")));
        // okText() is read while the translator is installed and again after it is removed, so the
        // test shows the text is looked up on each call rather than kept from an earlier one.
        QApplication::installTranslator(&qt);
        const QString ok = CMessageBox::okText();
        QApplication::removeTranslator(&qt);
        QCOMPARE(ok, QString::fromUtf8("确定"));
        QCOMPARE(CMessageBox::okText(), QStringLiteral("OK"));
    }

private:
    std::unique_ptr<QWidget> m_parent;
};

QTEST_MAIN(MessageBoxTest)
#include "tst_messagebox.moc"
