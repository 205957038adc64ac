#include "app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QDebug>
#include <QTranslator>

bool isChineseSolution(const QString &strSolution)
{
    return strSolution == QLatin1String("SimpChinese");
}

void installTranslations(QCoreApplication &app, const QString &strSolution, const QString &strAppDir)
{
    const bool bChinese = isChineseSolution(strSolution);

    auto *translator = new QTranslator(&app);
    if (bChinese && !translator->load(strAppDir + QLatin1String("/language/brevik_zh.qm")))
        qDebug() << "translation not loaded: brevik_zh.qm";
    app.installTranslator(translator);

    if (bChinese) {
        auto *qtTranslator = new QTranslator(&app);
        if (!qtTranslator->load(strAppDir + QLatin1String("/language/SimpChinese_Qt.qm")))
            qDebug() << "translation not loaded: SimpChinese_Qt.qm";
        app.installTranslator(qtTranslator);
    }
}

QString expandSkinPath(QString strSheet, const QString &strAppDir)
{
    return strSheet.replace(QLatin1String("@skinpath"), strAppDir, Qt::CaseSensitive);
}

QString loadSkinStyleSheet(const QString &strAppDir)
{
    QString strSheet;
    QFile file(QStringLiteral("%1/skin/style.css").arg(strAppDir));
    if (file.open(QIODevice::ReadOnly)) {
        strSheet = QString::fromLocal8Bit(file.readAll());
        file.close();
    }
    return expandSkinPath(strSheet, strAppDir);
}
