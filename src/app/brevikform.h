// The main window's form, built in code.
#pragma once

class QFrame;
class QHBoxLayout;
class QTabWidget;
class QVBoxLayout;
class QWidget;

// Non-owning pointers to the form's layouts and widgets; all stay null until setupUi, whose widget
// argument owns what they point to.
class CBrevikClass
{
public:
    QVBoxLayout *verticalLayout_2 = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *layoutTitle = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QFrame *mainFrame = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QTabWidget *tabWidget = nullptr;

    void setupUi(QWidget *CBrevik);
    void retranslateUi(QWidget *CBrevik);
};
