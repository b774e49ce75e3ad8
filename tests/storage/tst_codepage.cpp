#include "storage/codepage.h"

#include <QtTest>

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void findsTheFirstUnstorableCharacter_data();
    void findsTheFirstUnstorableCharacter();
    void undefinedBytesReadAndWriteBackAsTheyAre();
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
    // The characters of the bytes Windows-1252 leaves undefined: no text is stored with them.
    for (const char16_t c : {u'\u0081', u'\u008D', u'\u008F', u'\u0090', u'\u009D'})
        QTest::addRow("undefined U+%04X", unsigned(c)) << QStringLiteral("Ren") + QChar(c) + QStringLiteral("e") << 3;
}

void TestCodePage::findsTheFirstUnstorableCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(CodePage::firstUnstorable(text), qsizetype(index));
    // Every byte's character is storable but those of the undefined bytes, which a book that
    // holds them still reads and writes back as they are.
    QByteArray all;
    for (int b = 1; b < 256; ++b) {
        if (!CodePage::undefinedByte(char(b)))
            all += char(b);
    }
    QCOMPARE(all.size(), 250);
    QCOMPARE(CodePage::firstUnstorable(CodePage::decode(all)), qsizetype(-1));
}

// A book that holds an undefined byte reads it as the control character of its code and writes
// it back as it was; but the character is not held, so that nothing new is stored with it.
void TestCodePage::undefinedBytesReadAndWriteBackAsTheyAre()
{
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        QVERIFY(CodePage::undefinedByte(byte));
        const QString text = CodePage::decode(QByteArrayView(&byte, 1));
        QCOMPARE(text, QString(QChar(uchar(byte))));
        QVERIFY(!CodePage::holds(text.at(0)));
        QCOMPARE(CodePage::encode(text), QByteArray(1, byte));
        char written[3];
        QVERIFY(!CodePage::encodeInto(QStringLiteral("a") + text, written, 3));
        QCOMPARE(QByteArray(written, 3), QByteArray("a") + byte + ' ');
    }
    QVERIFY(!CodePage::undefinedByte('\x80'));
    QVERIFY(CodePage::holds(QChar(0x20AC)));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
