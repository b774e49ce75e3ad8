// A translation found where the program looks takes effect in the windows; none found leaves
// the designed English texts. The environment sets a German system locale.
#include "testsupport.h"
#include "dialogs/editform.h"
#include "mainwindow/mainform.h"
#include "exchange/bookexchange.h"
#include "mainwindow/importreport.h"
#include "storage/bookformat.h"
#include "storage/bookmodule.h"
#include "ui/filechooser.h"
#include "ui/translations.h"

#include <QAction>
#include <QtTest>

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noTranslationKeepsTheDesignedTexts();
    void translationFoundTakesEffect();
};

void TestTranslations::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCOMPARE(QLocale::system().language(), QLocale::German);
}

void TestTranslations::noTranslationKeepsTheDesignedTexts()
{
    QTemporaryDir empty;
    QVERIFY(!Translations::install({empty.path(), QStringLiteral(":/no-such-dir")}));
    QCOMPARE(MessageBoxes::appTitle(), QStringLiteral("Tollimer"));
    QCOMPARE(QtFileChooser::csvFilter(), QStringLiteral("CSV Files (*.csv)"));
}

void TestTranslations::translationFoundTakesEffect()
{
    QTemporaryDir empty;
    // The first directory holding one wins; an empty one before it is passed over.
    QVERIFY(Translations::install({empty.path(), QStringLiteral(TRANSLATION_DIR)}));

    TestDesktop desktop;
    BookModule book;
    QTemporaryDir dir;
    MainForm form(book, desktop.platform(), dir.filePath(QStringLiteral("friends.tlm")));
    QCOMPARE(form.findChild<QAction *>(QStringLiteral("NewMenuItem"))->text(), QStringLiteral("&Neues Tollimer"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Tollimer \u2013 FRIENDS.TLM"));
    // Untranslated texts stay in English.
    QCOMPARE(form.findChild<QAction *>(QStringLiteral("OpenMenuItem"))->text(), QStringLiteral("&Open Tollimer"));

    QCOMPARE(EditForm::bookFullMessage(),
             QStringLiteral("Das Buch ist voll: es hat schon %1 Personen.").arg(BookFormat::MaxPersons));
    QFileDialog chooser;
    QtFileChooser::prepare(chooser, QtFileChooser::Purpose::New);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("Neues Tollimer"));

    // A box without a title of its own takes the program's name as the user reads it.
    MessageBoxes &boxes = desktop.messages;
    boxes.show(&form, QStringLiteral("text"));
    QCOMPARE(desktop.messages.shown.constLast().title, QStringLiteral("Tollimer-Adressbuch"));

    // Storage words the book's errors that the windows show verbatim; the window words the import's summary.
    BookModule missing;
    missing.BookPath = dir.filePath(QStringLiteral("no-such-folder/missing.tlm"));
    const MaybeError error = missing.OpenBook(BookModule::Access::Read);
    QVERIFY(error);
    QVERIFY2(error->message.startsWith(QStringLiteral("Die Buchdatei \u201e%1\u201c l\u00e4sst sich nicht \u00f6ffnen:\n")
                                           .arg(QDir::toNativeSeparators(missing.BookPath))),
             qPrintable(error->message));
    BookExchange::Summary summary;
    summary.added = 2;
    QCOMPARE(ImportReport::text(summary), QStringLiteral("Hinzugef\u00fcgt: 2\nRefused as duplicates: 0\n"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
