/*
 * Loads the interface language and the skin style sheet from the run-time data directory at
 * start-up. installTranslations always installs the program's translator, but loads its file only
 * for the Chinese solution, and then adds the toolkit's Chinese texts. loadSkinStyleSheet reads
 * skin/style.css and passes it through expandSkinPath.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QDebug>
#include <QTranslator>

bool isChineseSolution(const QString &strSolution)
{
    return strSolution == QLatin1String("SimpChinese");
}

void installTranslations(QCoreApplication &app, const QString &strSolution, const QString &strDataDir)
{
    const bool bChinese = isChineseSolution(strSolution);

    auto *translator = new QTranslator(&app);
    // For any other solution the load is never tried, so an empty translator is installed and no
    // message is logged.
    if (bChinese && !translator->load(strDataDir + QLatin1String("/language/brevik_zh.qm")))
        qDebug() << "translation not loaded: brevik_zh.qm";
    app.installTranslator(translator);

    if (bChinese) {
        auto *qtTranslator = new QTranslator(&app);
        if (!qtTranslator->load(strDataDir + QLatin1String("/language/SimpChinese_Qt.qm")))
            qDebug() << "translation not loaded: SimpChinese_Qt.qm";
        app.installTranslator(qtTranslator);
    }
}

QString expandSkinPath(QString strSheet, const QString &strDataDir)
{
    // With data directory "/opt/b", "url(@skinpath/skin/a.png)" becomes "url(/opt/b/skin/a.png)".
    return strSheet.replace(QLatin1String("@skinpath"), strDataDir, Qt::CaseSensitive);
}

QString loadSkinStyleSheet(const QString &strDataDir)
{
    QString strSheet;
    QFile file(QStringLiteral("%1/skin/style.css").arg(strDataDir));
    if (file.open(QIODevice::ReadOnly)) {
        strSheet = QString::fromLocal8Bit(file.readAll());
        file.close();
    }
    return expandSkinPath(strSheet, strDataDir);
}
