/*
 * Drives WesternSpelling through data-driven rows. spell() must turn text into what the
 * Windows-1252 code page holds: respelled tells whether any letter got a Latin spelling, and
 * unknown tells whether any character had none and became a question mark. searchText() is checked
 * on its own rows.
 */
#include "exchange/westernspelling.h"

#include <QtTest>

class TestWesternSpelling : public QObject
{
    Q_OBJECT

private slots:
    void spellsWhatTheCodePageLacks_data();
    void spellsWhatTheCodePageLacks();
    void searchTextIsSpelledAsTheBookStoresIt_data();
    void searchTextIsSpelledAsTheBookStoresIt();
};

void TestWesternSpelling::spellsWhatTheCodePageLacks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spelled");
    QTest::addColumn<bool>("respelled");
    QTest::addColumn<bool>("unknown");

    QTest::newRow("Polish") << "Wi\u015bniewska, Ma\u0142gorzata" << "Wisniewska, Malgorzata" << true << false;
    // Letters the code page already holds pass through unchanged, so neither flag is set.
    QTest::newRow("Windows-1252 letters stay")
        << "\u00c6r\u00f8sk\u00f8bing M\u00fc\u00dfig \u00c5sa \u00c9lo\u00efse \u0152uvre \u017di\u017eek \u0160\u00e1ra"
        << "\u00c6r\u00f8sk\u00f8bing M\u00fc\u00dfig \u00c5sa \u00c9lo\u00efse \u0152uvre \u017di\u017eek \u0160\u00e1ra"
        << false << false;
    // Only ě is replaced, while Š and á stay, yet that one replacement sets respelled.
    QTest::newRow("Czech: only the letter the code page lacks") << "\u0160t\u011bp\u00e1n" << "\u0160tep\u00e1n" << true << false;
    QTest::newRow("Serbian and Croatian") << "\u0110or\u0111e \u0110or\u0111evi\u0107" << "Dorde Dordevic" << true << false;
    QTest::newRow("Turkish") << "I\u015f\u0131k \u0130lhan Do\u011fan" << "Isik Ilhan Dogan" << true << false;
    // ICU spells "ї" as "í" and a diaeresis: the letter keeps the mark it carried.
    QTest::newRow("Ukrainian: a mark beside its letter recomposed") << "\u041a\u0438\u0457\u0432" << "Ki\u00efv" << true << false;
    QTest::newRow("Cyrillic") << "\u041f\u0451\u0442\u0440 \u0418\u0432\u0430\u043d\u043e\u0432" << "P\u00ebtr Ivanov" << true << false;
    QTest::newRow("Greek") << "\u03a3\u03c9\u03ba\u03c1\u03ac\u03c4\u03b7\u03c2" << "Sokr\u00e1tes" << true << false;
    // A combining acute joins its letter as the precomposed é, which the code page holds:
    // composed, not respelled.
    QTest::newRow("combining accent composed") << "Rene\u0301e" << "Ren\u00e9e" << false << false;
    // Each Hangul syllable and the Han character become one question mark apiece, with the space
    // kept.
    QTest::newRow("Korean and Chinese have no spelling") << "\uae40\ubbfc\uc900 \u738b" << "??? ?" << false << true;
    QTest::newRow("mixed") << "\u0141ukasz \u738b" << "Lukasz ?" << true << true;
    // A character beyond the first plane is two UTF-16 units, yet it still gives a single question
    // mark.
    QTest::newRow("a symbol, a character beyond the first plane") << "\u260e 555 \U0001F600" << "? 555 ?" << false << true;
    QTest::newRow("nothing to do") << "Smith, Anna" << "Smith, Anna" << false << false;
}

void TestWesternSpelling::spellsWhatTheCodePageLacks()
{
    QFETCH(QString, text);
    QFETCH(QString, spelled);
    QFETCH(bool, respelled);
    QFETCH(bool, unknown);
    const WesternSpelling::Result result = WesternSpelling::spell(text);
    QCOMPARE(result.text, spelled);
    QCOMPARE(result.respelled, respelled);
    QCOMPARE(result.unknown, unknown);
}

void TestWesternSpelling::searchTextIsSpelledAsTheBookStoresIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("looked");
    QTest::newRow("Greek, part of a name") << "\u03a0\u03b1\u03c0\u03b1" << "Papa";
    QTest::newRow("what the code page holds") << "M\u00fcller" << "M\u00fcller";
    // One character without a spelling leaves the whole text as typed, so even the Greek part is
    // not respelled.
    QTest::newRow("a character without a spelling: as typed") << "\u03a0\u03b1 \u738b" << "\u03a0\u03b1 \u738b";
}

void TestWesternSpelling::searchTextIsSpelledAsTheBookStoresIt()
{
    QFETCH(QString, text);
    QFETCH(QString, looked);
    QCOMPARE(WesternSpelling::searchText(text), looked);
}

QTEST_GUILESS_MAIN(TestWesternSpelling)
#include "tst_westernspelling.moc"
