/*
 * Two login field validators: a port range check stricter than QIntValidator, and a limit on the
 * byte length of the local 8-bit form.
 */
#include "widgets/fieldvalidators.h"

PortValidator::PortValidator(QObject *parent)
    : QIntValidator(0, 65535, parent)
{
}

QValidator::State PortValidator::validate(QString &input, int &pos) const
{
    const State state = QIntValidator::validate(input, pos);
    if (state != Intermediate)
        return state;
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    // Only an Intermediate number above top() becomes Invalid: "70000" is refused, while "" stays
    // Intermediate.
    return ok && value > top() ? Invalid : state;
}

ByteLengthValidator::ByteLengthValidator(int nBytes, QObject *parent)
    : QValidator(parent)
    , m_bytes(nBytes)
{
}

QValidator::State ByteLengthValidator::validate(QString &input, int &) const
{
    // Bytes are counted, not characters, so one non-ASCII character can take several of the
    // nBytes.
    return input.toLocal8Bit().size() <= m_bytes ? Acceptable : Invalid;
}
