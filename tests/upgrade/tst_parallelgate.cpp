// The parallel bound of the upgrade engine: a waiter wakes when a slot frees, when the
// bound is lifted and when the gate closes; a closed gate hands out no slot.
#include "upgrade/parallelgate.h"

#include <QTest>

#include <atomic>
#include <future>

class TestParallelGate : public QObject
{
    Q_OBJECT
private slots:
    void waiterWakes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("gotSlot");
        QTest::newRow("slot freed") << "release" << true;
        QTest::newRow("bound lifted") << "unbound" << true;
        QTest::newRow("gate closed") << "close" << false;
    }
    void waiterWakes()
    {
        QFETCH(QString, how);
        QFETCH(bool, gotSlot);
        ParallelGate gate;
        gate.setLimit(1);
        QVERIFY(gate.acquire());
        auto waiter = std::async(std::launch::async, [&] { return gate.acquire(); });
        // Still blocked while the one slot is held.
        QCOMPARE(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (how == "release")
            gate.release();
        else if (how == "unbound")
            gate.setLimit(0);
        else
            gate.close();
        QCOMPARE(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QCOMPARE(waiter.get(), gotSlot);
        QCOMPARE(gate.active(), how == "release" ? 1 : how == "unbound" ? 2 : 1);
    }

    void closedGateRefusesAtOnce()
    {
        ParallelGate gate;
        gate.close();
        QVERIFY(!gate.acquire());
        QCOMPARE(gate.active(), 0);
    }
};

QTEST_GUILESS_MAIN(TestParallelGate)
#include "tst_parallelgate.moc"
