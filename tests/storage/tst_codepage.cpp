#include "storage/codepage.h"

#include <QtTest>

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void findsTheFirstUnstorableCharacter_data();
    void findsTheFirstUnstorableCharacter();
};

void TestCodePage::findsTheFirstUnstorableCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("Western European") << QString::fromUtf8("M\u00fcller \u20ac \u00a0\r\n") << -1;
    QTest::newRow("Polish L with stroke") << QString::fromUtf8("\u0141ukasz") << 0;
    QTest::newRow("Cyrillic after Latin") << QString::fromUtf8("ab\u0416") << 2;
    QTest::newRow("outside the BMP") << QString::fromUtf8("x\U0001F600") << 1;
}

void TestCodePage::findsTheFirstUnstorableCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(CodePage::firstUnstorable(text), qsizetype(index));
    // Every byte's character is storable.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QCOMPARE(CodePage::firstUnstorable(CodePage::decode(all)), qsizetype(-1));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
