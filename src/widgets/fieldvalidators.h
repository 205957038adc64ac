// Input limits of the login fields.
#pragma once

#include <QIntValidator>
#include <QValidator>

// Decimal port 0..65535 that refuses, not merely flags, a number above the top:
// QIntValidator lets "65536" through as intermediate input.
class PortValidator : public QIntValidator
{
    Q_OBJECT
public:
    explicit PortValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// Refuses text whose 8-bit form would not fit a fixed record field of nBytes + terminator.
class ByteLengthValidator : public QValidator
{
    Q_OBJECT
public:
    ByteLengthValidator(int nBytes, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    int m_bytes;
};
