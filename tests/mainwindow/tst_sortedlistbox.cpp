// The person list by itself: its order, and a selection that belongs to a key, not to a row.

#include "mainwindow/sortedlistbox.h"

#include <QtTest>

class TestSortedListBox : public QObject
{
    Q_OBJECT

private slots:
    void selectionFollowsItsKeyAcrossAResort_data();
    void selectionFollowsItsKeyAcrossAResort();
};

void TestSortedListBox::selectionFollowsItsKeyAcrossAResort_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("at");

    // Added before it, after it, and the key's neighbours gone.
    QTest::newRow("an item sorts in before it") << QStringList{"Cole, C", "Aaron, A", "Abel, A", "Bell, B", "Dunn, D"} << "Cole, C" << 3;
    QTest::newRow("an item sorts in after it") << QStringList{"Bell, B", "Zorn, Z", "Cole, C", "Abel, A"} << "Bell, B" << 1;
    QTest::newRow("the items around it go") << QStringList{"Cole, C"} << "Cole, C" << 0;
    // Case and accents do not order the list, so the same key can move past another.
    QTest::newRow("it moves to the front") << QStringList{"Bell, B", "cole, c", "Cole, C", "Dunn, D"} << "Cole, C" << 1;
}

void TestSortedListBox::selectionFollowsItsKeyAcrossAResort()
{
    QFETCH(QStringList, items);
    QFETCH(QString, key);
    QFETCH(int, at);

    SortedListBox list;
    list.setItems({"Abel, A", "Bell, B", "Cole, C", "Dunn, D"});
    QVERIFY(list.selectKey(key));
    list.setItems(items);
    QCOMPARE(list.selectedText(), key);
    QCOMPARE(list.item(list.selectedIndex()), key);
    QCOMPARE(list.selectedIndex(), at);
}

QTEST_MAIN(TestSortedListBox)
#include "tst_sortedlistbox.moc"
