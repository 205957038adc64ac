// Simulated devices for the provisioning tests: one device per behaviour, on addresses of
// the block 127.0.<block>.x that each test file owns (100..119).
#pragma once

#include "common/devsimfixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace oemlan {

inline QString ip(int block, int host)
{
    return QStringLiteral("127.0.%1.%2").arg(block).arg(host);
}

inline QJsonObject device(const QString &name, int block, int host, const QJsonObject &extra = {},
                          const QJsonObject &faults = {})
{
    QJsonObject d = DevSimFixture::device(name, ip(block, host));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    if (!faults.isEmpty())
        d["faults"] = faults;
    return d;
}

// The cases of a provisioning run, by device name:
//   fresh     no OEM ID (Ret 109)              nserial  no serial: key from the derived ID
//   juno      carries JUNO                      keepold  answers the read-back with the old ID
//   refuse    does not answer the write         noreread does not answer the read-back
//   locked    refuses every login               err      answers reads with Ret 103
//   nosw      does not answer the H.265X switch
inline QJsonArray mixedLan(int block)
{
    return QJsonArray{
        device("fresh", block, 1),
        device("juno", block, 2, {{"oemId", "JUNO"}}),
        device("keepold", block, 3, {}, {{"oemWrite", "keepOld"}}),
        device("refuse", block, 4, {}, {{"silent", QJsonArray{"setjson.ProducerInfo"}}}),
        device("noreread", block, 5, {}, {{"oemWrite", "noReread"}}),
        device("locked", block, 6, {}, {{"loginError", -11301}}),
        device("err", block, 7, {{"oemId", "OLD"}}, {{"producerInfoRet", 103}}),
        device("nosw", block, 8, {}, {{"silent", QJsonArray{"setjson.Custom.ShowH265X"}}}),
        device("nserial", block, 9, {{"serial", ""}}),
    };
}

} // namespace oemlan
