// Frameless dialog base: a CDialogTitle on top, the dialog's content below.
#pragma once

#include <QDialog>

class CDialogTitle;
class QVBoxLayout;

class CDialogWidget : public QDialog
{
    Q_OBJECT
public:
    // strButtonDir holds the title-bar button images; bHideMaxButton drops the maximize button.
    CDialogWidget(QWidget *parent, const QString &strTitle, const QString &strButtonDir,
                  bool bHideMaxButton);

    void addWidget(QWidget *widget);
    CDialogTitle *titleBar() const { return m_titleBar; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    CDialogTitle *m_titleBar;
    QVBoxLayout *m_layout;
};
