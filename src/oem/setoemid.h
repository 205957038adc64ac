#pragma once

#include <QDialog>

class SetOEMID : public QDialog
{
    Q_OBJECT
public:
    explicit SetOEMID(QWidget *parent = nullptr);
    ~SetOEMID() override;
};
