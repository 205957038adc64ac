// The program's modal message box: a half-transparent black overlay over the window it
// belongs to (its parent's window; without a parent, the active window) and, centred on it, a rounded light panel with icon, text and up to three buttons.
//
// The panel lives inside the overlay's window, so no click and no window manager can put
// it behind the overlay, and the focus comes back to its button whenever the overlay is
// activated or clicked. The overlay paints a darkened picture of the window it covers,
// which needs no compositor (window opacity does; without one it showed solid black).
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QPixmap>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;

class CMessageBox : public QDialog
{
    Q_OBJECT
public:
    enum Icon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
    // Result of a box closed without a button (Escape, window close). Button results are 0..2,
    // so the callers can always tell "no answer" apart from the first button.
    static constexpr int NoButton = -1;

    CMessageBox(int nIcon, const QString &strTitle, const QString &strText,
                QDialogButtonBox::StandardButtons buttons, QWidget *parent);
    ~CMessageBox() override;

    // Appends a push button; its result is its position among the added buttons.
    QPushButton *addButton(const QString &strText);

    // Each runs a box modally and returns the index of the pressed button (0..2) or NoButton.
    // An empty b0 gives one button with the toolkit's own, translated "OK".
    static int showInformation(QWidget *parent, const QString &strTitle, const QString &strText,
                               const QString &b0 = QString(), const QString &b1 = QString(),
                               const QString &b2 = QString());
    static int showWarning(QWidget *parent, const QString &strTitle, const QString &strText,
                           const QString &b0 = QString(), const QString &b1 = QString(),
                           const QString &b2 = QString());
    static int showCritical(QWidget *parent, const QString &strTitle, const QString &strText,
                            const QString &b0 = QString(), const QString &b1 = QString(),
                            const QString &b2 = QString());

    // The toolkit's "OK" in the current language.
    static QString okText();

    QFrame *panel() const { return m_panel; }
    int icon() const { return m_icon; }
    QString text() const;

public slots:
    void reject() override;

private slots:
    void _q_buttonClicked(QAbstractButton *button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    static int showBox(int nIcon, QWidget *parent, const QString &strTitle, const QString &strText,
                       const QString &b0, const QString &b1, const QString &b2);
    // Covers the window the box belongs to (its parent), or the screen without one.
    void placeOverOwner();
    void centrePanel();
    bool panelEvent(QEvent *event);
    // Puts the panel back on top with the focus on its last focused button.
    void bringPanelBack();

    QFrame *m_panel;
    QLabel *m_label;
    QLabel *m_iconLabel;
    QDialogButtonBox *m_buttonBox;
    QList<QAbstractButton *> m_buttons;
    QPixmap m_covered;  // the parent as it looked when the box was shown
    int m_icon;
};
