// Answers modal dialogs from tests: the action runs on the next visible window of type T.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Gives up after giveUpMs when no such window shows (a test that expects none).
template <typename T>
void onNextDialog(std::function<void(T *)> act, int giveUpMs = 15000)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QElapsedTimer age;
    age.start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, age, giveUpMs] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
        }
        if (age.elapsed() > giveUpMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}
