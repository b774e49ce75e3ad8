// The book's history on real files: every command taken back and made again to the byte, an
// Undo that another process's change stands in the way of, the history's bound and its mode.

#include "storage/bookmodule.h"
#include "bookbytes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

using namespace BookFormat;

namespace {

QByteArray fourPersonBook()
{
    HandBuilt::Header h;
    h.count = 4;
    h.flags = {1, 1, 1, 0, 0, 0};
    h.captions[0] = "Birthday";
    return HandBuilt::book(HandBuilt::header(h),
                           {HandBuilt::slot({"Smith", "Anna", "1 Road"}),
                            HandBuilt::slot({"Wei\xdf", "\xc5sa", "", "asa@example.org"}),
                            HandBuilt::slot({"Brown", "Bob", "", "", "555-3"}),
                            HandBuilt::slot({"Adams", "Zed"})});
}

using Command = std::function<BookOutcome(BookModule &)>;

QString newestLabel(BookModule &book)
{
    QString label;
    if (auto error = book.ReadHistory([&](const HistoryEntry &entry) {
            label = entry.command + ": " + entry.label;
            return false;
        }))
        return "unreadable: " + error->message;
    return label;
}

} // namespace

class TestBookHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void undoAndRedoGiveBackTheBytes_data();
    void undoAndRedoGiveBackTheBytes();
    void undoGoesFurtherBackAndRedoComesForward();
    void undoRefusedWhereAnotherProcessChangedTheSlot();
    void anotherWindowsChangeIsTheNextToUndo_data();
    void anotherWindowsChangeIsTheNextToUndo();
    void removedPersonsComeBackUnderAFreeKey();
    void historyHasTheBooksMode();
    void historyOfAnotherBookIsNotUsed();
    void historyOthersMayWriteIsNotUsed_data();
    void historyOthersMayWriteIsNotUsed();
    void historyStaysWithinItsBound();
    void entriesOfEarlierVersionsAreRead();
    void onlyEntriesNewerThanAskedAreVisited_data();
    void onlyEntriesNewerThanAskedAreVisited();
    void commandsKeepTheirStoredNames_data();
    void commandsKeepTheirStoredNames();
    void damageInsideKeepsTheWholeHistory_data();
    void damageInsideKeepsTheWholeHistory();
    void undoLeavesTheBytesPastTheCount_data();
    void undoLeavesTheBytesPastTheCount();
    void historyTakesANarrowerModeOfTheBook_data();
    void historyTakesANarrowerModeOfTheBook();

private:
    // Opens the test's book in `book`; false when its header cannot be read.
    bool opened(BookModule &book) const;

    QTemporaryDir m_dir;
    QString m_path;
};

void TestBookHistory::init()
{
    m_path = m_dir.filePath(QStringLiteral("H%1.TLM").arg(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                                .remove(' '));
    QFile::remove(m_path);
    QFile::remove(BookHistory::pathFor(m_path));
    writeFile(m_path, fourPersonBook());
}

bool TestBookHistory::opened(BookModule &book) const
{
    book.BookPath = m_path;
    return !book.LoadHeader();
}

void TestBookHistory::undoAndRedoGiveBackTheBytes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("label");
    auto row = [](const char *name, const char *label, Command command) {
        QTest::newRow(name) << command << QString::fromUtf8(label);
    };
    row("add", "Add Evans, Eve", [](BookModule &b) { return b.AddPerson(personRecord("Evans", "Eve", "555-9")); });
    row("edit", "Edit Brown, Bob",
        [](BookModule &b) { return b.UpdatePerson("Brown, Bob", personRecord("Brown", "Bob", "555-77")); });
    row("remove first", "Remove Smith, Anna", [](BookModule &b) { return b.RemovePerson("Smith, Anna"); });
    row("remove middle", "Remove Weiß, Åsa", [](BookModule &b) { return b.RemovePerson("Weiß, Åsa"); });
    row("remove last", "Remove Adams, Zed", [](BookModule &b) { return b.RemovePerson("Adams, Zed"); });
    row("options", "Options", [](BookModule &b) {
        BookHeader h = b.Header;
        h.ShowTelephone = 0;
        h.UserDef2Caption = fixedWidth("Nickname", CaptionWidth);
        return b.SaveHeader(h);
    });
    row("import", "Import of 300 persons", [](BookModule &b) {
        QList<PersonRecord> persons;
        for (int i = 0; i < 300; ++i)
            persons.append(personRecord(QStringLiteral("Batch%1").arg(i), "B"));
        return b.AddPersons(persons);
    });
    row("sync's write", "Sync: removed Brown, Bob", [](BookModule &b) {
        b.setNextCommandLabel("Sync", "Sync: removed Brown, Bob");
        return b.RemovePerson("Brown, Bob");
    });
}

void TestBookHistory::undoAndRedoGiveBackTheBytes()
{
    QFETCH(Command, command);
    QFETCH(QString, label);
    BookModule book;
    QVERIFY(opened(book));
    const QByteArray before = readFile(m_path);
    QCOMPARE(command(book).kind, BookOutcome::Done);
    const QByteArray after = readFile(m_path);
    QVERIFY(after != before);
    // Slots an Add wrote past the old end stay there, past the count, as a Remove leaves them.
    const QByteArray undoneBytes = before + after.mid(before.size());

    BookModule::Step undo;
    BookModule::Step redo;
    QVERIFY(!book.NextSteps(undo, redo));
    QCOMPARE(undo.label, label);
    QCOMPARE(redo.sequence, quint64(0));
    QString undone;
    QCOMPARE(book.Undo(&undone).kind, BookOutcome::Done);
    QCOMPARE(undone, label);
    QCOMPARE(readFile(m_path), undoneBytes);
    QVERIFY(!book.NextSteps(undo, redo));
    QCOMPARE(redo.label, label);
    QCOMPARE(undo.sequence, quint64(0));

    QCOMPARE(book.Redo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), after);
    QCOMPARE(newestLabel(book), "Redo: " + label);
    // And back once more: a Redo is a change like any other.
    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), undoneBytes);
}

void TestBookHistory::undoGoesFurtherBackAndRedoComesForward()
{
    BookModule book;
    QVERIFY(opened(book));
    const QByteArray start = readFile(m_path);
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    const QByteArray one = readFile(m_path);
    QCOMPARE(book.AddPerson(personRecord("Evans", "Eve")).kind, BookOutcome::Done);
    const QByteArray two = readFile(m_path);

    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), one);
    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), start);
    QCOMPARE(book.Undo().kind, BookOutcome::NotFound);
    QCOMPARE(book.Redo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), one);
    QCOMPARE(book.Redo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), two);
    QCOMPARE(book.Redo().kind, BookOutcome::NotFound);

    // A new change ends what Redo can make again.
    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(book.UpdatePerson("Weiß, Åsa", personRecord("Weiß", "Åsa", "555-1")).kind, BookOutcome::Done);
    QCOMPARE(book.Redo().kind, BookOutcome::NotFound);
}

void TestBookHistory::undoRefusedWhereAnotherProcessChangedTheSlot()
{
    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    // Another program, which keeps no history, writes a new first name into the slot that the
    // Remove moved Adams, Zed into.
    QProcess other;
    other.start("dd", {"of=" + m_path, "bs=1", QStringLiteral("seek=%1").arg(RecordPosition(1) + LastName.end()),
                       "conv=notrunc", "status=none"});
    QVERIFY(other.waitForStarted());
    other.write("Zoe ");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished());
    QCOMPARE(other.exitCode(), 0);
    const QByteArray changed = readFile(m_path);

    // A fresh instance, as another window or the next start would be.
    BookModule again;
    again.BookPath = m_path;
    QVERIFY(!again.LoadHeader());
    const BookOutcome outcome = again.Undo();
    QCOMPARE(outcome.kind, BookOutcome::Changed);
    QVERIFY2(outcome.error.message.contains("Remove Smith, Anna"), qPrintable(outcome.error.message));
    QVERIFY2(outcome.error.message.contains("\"Adams, Zed\" was changed since"), qPrintable(outcome.error.message));
    QVERIFY2(outcome.error.message.contains("Nothing was changed"), qPrintable(outcome.error.message));
    QCOMPARE(readFile(m_path), changed);
}

void TestBookHistory::anotherWindowsChangeIsTheNextToUndo_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("undoLabel");
    QTest::addColumn<QString>("redoLabel");
    QTest::newRow("add") << Command([](BookModule &b) { return b.AddPerson(personRecord("Evans", "Eve")); })
                         << "Add Evans, Eve" << "";
    QTest::newRow("undo") << Command([](BookModule &b) { return b.Undo(); }) << "" << "Remove Smith, Anna";
    QTest::newRow("clear") << Command([](BookModule &b) {
        return b.ClearHistory() ? BookOutcome{BookOutcome::Failed} : BookOutcome{};
    }) << "" << "";
}

// Two windows on one book: what the other one did since is what Undo names and takes back,
// however well this one knows the history from its own last command.
void TestBookHistory::anotherWindowsChangeIsTheNextToUndo()
{
    QFETCH(Command, command);
    QFETCH(QString, undoLabel);
    QFETCH(QString, redoLabel);
    BookModule mine;
    mine.BookPath = m_path;
    QVERIFY(!mine.LoadHeader());
    QCOMPARE(mine.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    BookModule::Step undo;
    BookModule::Step redo;
    QVERIFY(!mine.NextSteps(undo, redo));
    QCOMPARE(undo.label, "Remove Smith, Anna");
    const QByteArray before = readFile(m_path);

    BookModule other;
    other.BookPath = m_path;
    QVERIFY(!other.LoadHeader());
    QCOMPARE(command(other).kind, BookOutcome::Done);

    QVERIFY(!mine.NextSteps(undo, redo));
    QCOMPARE(undo.label, undoLabel);
    QCOMPARE(redo.label, redoLabel);
    if (!undoLabel.isEmpty()) {
        // Read again, as the window does once it sees that the book changed.
        QVERIFY(!mine.LoadHeader());
        QCOMPARE(mine.Undo().kind, BookOutcome::Done);
        QCOMPARE(readFile(m_path), before);
    }
}

void TestBookHistory::removedPersonsComeBackUnderAFreeKey()
{
    {
        BookModule book;
        book.BookPath = m_path;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.RemovePerson("Weiß, Åsa").kind, BookOutcome::Done);
        QCOMPARE(book.AddPerson(personRecord("Weiß", "Åsa", "555-0")).kind, BookOutcome::Done);
    }
    // The next start of the program still knows who left.
    BookModule book;
    QVERIFY(opened(book));
    QList<BookModule::RemovedPerson> removed;
    QVERIFY(!book.ReadRemoved(removed));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().person.key(), "Weiß, Åsa");
    QCOMPARE(removed.first().command, "Remove");
    QCOMPARE(trimSpaces(removed.first().person.Email), "asa@example.org");

    QString restoredAs;
    QCOMPARE(book.RestorePerson(removed.first().sequence, "Weiß, Åsa", &restoredAs).kind, BookOutcome::Done);
    QCOMPARE(restoredAs, "Weiß, Åsa (2)");
    PersonRecord back;
    int slot = 0;
    QVERIFY(!book.LocatePerson("Weiß, Åsa (2)", back, slot));
    QVERIFY(slot > 0);
    QCOMPARE(trimSpaces(back.Email), "asa@example.org");
    QCOMPARE(newestLabel(book), "Restore: Restore Weiß, Åsa (2)");
    // Back in the book as it was, so no longer missing.
    QVERIFY(!book.ReadRemoved(removed));
    QVERIFY(removed.isEmpty() || removed.first().person.key() != "Weiß, Åsa (2)");
}

void TestBookHistory::historyHasTheBooksMode()
{
    const mode_t saved = umask(022);
    QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(BookHistory::pathFor(m_path)).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // Cleared, it is written anew, with the same mode.
    QVERIFY(!book.ClearHistory());
    QCOMPARE(stat(QFile::encodeName(BookHistory::pathFor(m_path)).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    umask(saved);
}

void TestBookHistory::historyOfAnotherBookIsNotUsed()
{
    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    // The book replaced by a copy of itself: another file, which the history does not name.
    const QByteArray bytes = readFile(m_path);
    writeFile(m_path + ".copy", bytes);
    QCOMPARE(::rename(QFile::encodeName(m_path + ".copy").constData(), QFile::encodeName(m_path).constData()), 0);
    const QByteArray history = readFile(BookHistory::pathFor(m_path));

    BookModule again;
    again.BookPath = m_path;
    QVERIFY(!again.LoadHeader());
    const MaybeError error = again.ReadHistory([](const HistoryEntry &) { return true; });
    QVERIFY(error);
    QVERIFY2(error->message.contains("another book file"), qPrintable(error->message));
    QCOMPARE(again.Undo().kind, BookOutcome::Failed);
    QCOMPARE(readFile(m_path), bytes);
    // The next change keeps it aside, as it was, and begins a history of its own.
    QCOMPARE(again.RemovePerson("Adams, Zed").kind, BookOutcome::Done);
    const QStringList notices = again.takeNotices();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(readFile(BookHistory::pathFor(m_path) + ".unapplied"), history);
    QCOMPARE(newestLabel(again), "Remove: Remove Adams, Zed");
}

void TestBookHistory::historyOthersMayWriteIsNotUsed_data()
{
    // The journal's rule: nobody but its owner may write it.
    QTest::addColumn<QFile::Permissions>("others");
    QTest::newRow("others") << (QFile::ReadOther | QFile::WriteOther);
    QTest::newRow("the group") << (QFile::ReadGroup | QFile::WriteGroup);
}

// Anyone could have written its before bytes, so Undo must not write them into the book.
void TestBookHistory::historyOthersMayWriteIsNotUsed()
{
    QFETCH(QFile::Permissions, others);
    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    const QByteArray bytes = readFile(m_path);
    QVERIFY(QFile::setPermissions(BookHistory::pathFor(m_path), QFile::ReadOwner | QFile::WriteOwner | others));
    const BookOutcome outcome = book.Undo();
    QCOMPARE(outcome.kind, BookOutcome::Failed);
    QVERIFY2(outcome.error.message.contains("others may change it"), qPrintable(outcome.error.message));
    QCOMPARE(readFile(m_path), bytes);
}

void TestBookHistory::historyStaysWithinItsBound()
{
    BookModule book;
    QVERIFY(opened(book));
    // An import whose entry holds some 12 MB; taken back and made again it fills the bound.
    QList<PersonRecord> persons;
    for (int i = 0; i < 9000; ++i)
        persons.append(personRecord(QStringLiteral("Many%1").arg(i), "M"));
    QCOMPARE(book.AddPersons(persons).kind, BookOutcome::Done);
    const QByteArray imported = readFile(m_path);
    const QString history = BookHistory::pathFor(m_path);
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(book.Undo().kind, BookOutcome::Done);
        QCOMPARE(book.Redo().kind, BookOutcome::Done);
        QVERIFY2(QFileInfo(history).size() <= BookHistory::Bound + 16 * 1024 * 1024,
                 qPrintable(QString::number(QFileInfo(history).size())));
    }
    QCOMPARE(readFile(m_path), imported);
    QList<quint64> sequences;
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        sequences.append(entry.sequence);
        return true;
    }));
    // The oldest fell off; the newest stayed, their numbers go on, and Undo still works.
    QVERIFY(sequences.size() < 7);
    QCOMPARE(sequences.first(), quint64(7));
    QVERIFY(QFileInfo(history).size() <= BookHistory::Bound);
    QCOMPARE(book.NewestHistorySequence(), std::optional<quint64>(7));

    // What the sync still has to read stays past the bound.
    QVERIFY(!book.KeepHistoryFrom(sequences.last()));
    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(book.Redo().kind, BookOutcome::Done);
    quint64 oldest = 0;
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        oldest = entry.sequence;
        return true;
    }));
    QCOMPARE(oldest, sequences.last());
}

// A history written before entries were summed with XXH3 holds entries marked "TLMHENT1" and
// summed byte by byte with FNV-1a: they are listed and taken back as before.
void TestBookHistory::entriesOfEarlierVersionsAreRead()
{
    const QByteArray before = readFile(m_path);
    {
        BookModule book;
        book.BookPath = m_path;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.RemovePerson("Weiß, Åsa").kind, BookOutcome::Done);
    }
    // The one entry made over as the earlier version wrote it: head (48 bytes), then the entry,
    // whose sum (8) and length (8) close it.
    QByteArray history = readFile(BookHistory::pathFor(m_path));
    QByteArray entry = history.mid(48);
    QCOMPARE(entry.left(8), QByteArray("TLMHENT2"));
    entry.replace(0, 8, "TLMHENT1");
    quint64 fnv = 0xcbf29ce484222325ULL;
    for (const char c : entry.first(entry.size() - 16)) {
        fnv ^= quint8(c);
        fnv *= 0x100000001b3ULL;
    }
    for (int i = 0; i < 8; ++i)
        entry[entry.size() - 16 + i] = char(fnv >> (8 * i));
    writeFile(BookHistory::pathFor(m_path), history.left(48) + entry);

    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(newestLabel(book), "Remove: Remove Weiß, Åsa");
    QList<BookModule::RemovedPerson> removed;
    QVERIFY(!book.ReadRemoved(removed));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), before);
}


void TestBookHistory::onlyEntriesNewerThanAskedAreVisited_data()
{
    // Which of three commands (0 oldest) the visit starts after; -1 for none.
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("visited");
    QTest::newRow("all") << -1 << QStringList{"Add", "Edit", "Remove"};
    QTest::newRow("after the oldest") << 0 << QStringList{"Add", "Edit"};
    QTest::newRow("after the middle") << 1 << QStringList{"Add"};
    QTest::newRow("after the newest") << 2 << QStringList{};
}

void TestBookHistory::onlyEntriesNewerThanAskedAreVisited()
{
    QFETCH(int, after);
    QFETCH(QStringList, visited);
    BookModule book;
    QVERIFY(opened(book));
    QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    QCOMPARE(book.UpdatePerson("Brown, Bob", personRecord("Brown", "Bob", "555-4")).kind, BookOutcome::Done);
    QCOMPARE(book.AddPerson(personRecord("Evans", "Eve")).kind, BookOutcome::Done);
    QList<quint64> sequences; // newest first
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        sequences.append(entry.sequence);
        return true;
    }));
    QCOMPARE(sequences.size(), 3);
    QStringList commands;
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        commands.append(entry.command);
        return true;
    }, after < 0 ? 0 : sequences.at(2 - after)));
    QCOMPARE(commands, visited);
}

void TestBookHistory::commandsKeepTheirStoredNames_data()
{
    // The name every version stores and reads, and whether the entry tells of persons that left.
    QTest::addColumn<QString>("name");
    QTest::addColumn<HistoryCommand>("kind");
    QTest::addColumn<bool>("removes");
    QTest::newRow("Change") << "Change" << HistoryCommand::Change << true;
    QTest::newRow("Add") << "Add" << HistoryCommand::Add << false;
    QTest::newRow("Edit") << "Edit" << HistoryCommand::Edit << false;
    QTest::newRow("Remove") << "Remove" << HistoryCommand::Remove << true;
    QTest::newRow("Options") << "Options" << HistoryCommand::Options << false;
    QTest::newRow("Import") << "Import" << HistoryCommand::Import << false;
    QTest::newRow("Sync") << "Sync" << HistoryCommand::Sync << true;
    QTest::newRow("Undo") << "Undo" << HistoryCommand::Undo << true;
    QTest::newRow("Redo") << "Redo" << HistoryCommand::Redo << true;
    QTest::newRow("Restore") << "Restore" << HistoryCommand::Restore << false;
    QTest::newRow("Merge") << "Merge" << HistoryCommand::Merge << true;
    QTest::newRow("a later version's") << "Split" << HistoryCommand::Other << false;
}

void TestBookHistory::commandsKeepTheirStoredNames()
{
    QFETCH(QString, name);
    QFETCH(HistoryCommand, kind);
    QFETCH(bool, removes);
    if (kind != HistoryCommand::Other)
        QCOMPARE(historyCommandName(kind), name);
    BookModule book;
    QVERIFY(opened(book));
    // A command under that name that takes a person out of the book.
    book.setNextCommandLabel(name, "Brown, Bob goes");
    QCOMPARE(book.RemovePerson("Brown, Bob").kind, BookOutcome::Done);
    const QByteArray history = readFile(BookHistory::pathFor(m_path));
    QVERIFY(history.contains(QByteArray(1, char(name.size())) + '\0' + name.toUtf8()));
    HistoryEntry newest;
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        newest = entry;
        return false;
    }));
    QCOMPARE(newest.command, name);
    QCOMPARE(newest.kind, kind);
    QList<BookModule::RemovedPerson> removed;
    QVERIFY(!book.ReadRemoved(removed));
    QCOMPARE(!removed.isEmpty(), removes);
}

void TestBookHistory::damageInsideKeepsTheWholeHistory_data()
{
    // Where one bit flips in the oldest of three entries, as an offset into it.
    QTest::addColumn<int>("at");
    QTest::newRow("its mark") << 3;
    QTest::newRow("its length") << 9;
    QTest::newRow("its command's length") << 16 + 5 * 8 + 2 * HeaderSize + 1;
}

void TestBookHistory::damageInsideKeepsTheWholeHistory()
{
    QFETCH(int, at);
    {
        BookModule book;
        QVERIFY(opened(book));
        QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
        QCOMPARE(book.RemovePerson("Brown, Bob").kind, BookOutcome::Done);
        QCOMPARE(book.AddPerson(personRecord("Evans", "Eve")).kind, BookOutcome::Done);
    }
    const QString history = BookHistory::pathFor(m_path);
    QByteArray damaged = readFile(history);
    damaged[BookHistory::HeadSize + at] = char(damaged.at(BookHistory::HeadSize + at) ^ 0x10);
    writeFile(history, damaged);

    BookModule book;
    QVERIFY(opened(book));
    // Told, never taken as a history that ends early.
    const MaybeError error = book.ReadHistory([](const HistoryEntry &) { return true; });
    QVERIFY(error);
    QVERIFY2(error->message.contains("damaged"), qPrintable(error->message));
    QCOMPARE(book.Undo().kind, BookOutcome::Failed);
    QCOMPARE(readFile(history), damaged);
    // The next change keeps the whole file aside, every entry in it, and goes on numbering.
    QCOMPARE(book.UpdatePerson("Adams, Zed", personRecord("Adams", "Zed", "555-8")).kind, BookOutcome::Done);
    const QStringList notices = book.takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains("damaged"), qPrintable(notices.first()));
    QCOMPARE(readFile(history + ".unapplied"), damaged);
    QCOMPARE(newestLabel(book), "Edit: Edit Adams, Zed");
    QCOMPARE(book.NewestHistorySequence(), std::optional<quint64>(4));
}

void TestBookHistory::undoLeavesTheBytesPastTheCount_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("add") << Command([](BookModule &b) { return b.AddPerson(personRecord("Evans", "Eve")); });
    QTest::newRow("import") << Command([](BookModule &b) {
        return b.AddPersons({personRecord("Evans", "Eve"), personRecord("Fox", "Fay"), personRecord("Gray", "Gus")});
    });
}

// Undo writes only what it takes back: the count goes down, and the slots past it, with what
// another program appended after them, stay as a Remove leaves its last slot.
void TestBookHistory::undoLeavesTheBytesPastTheCount()
{
    QFETCH(Command, command);
    BookModule book;
    QVERIFY(opened(book));
    const QByteArray before = readFile(m_path);
    QCOMPARE(command(book).kind, BookOutcome::Done);
    const QByteArray appended("another program's bytes");
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(appended), appended.size());
    }
    const QByteArray after = readFile(m_path);

    QCOMPARE(book.Undo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), before + after.mid(before.size()));
    QList<BookModule::RemovedPerson> removed;
    QVERIFY(!book.ReadRemoved(removed));
    QVERIFY(!removed.isEmpty());
    QCOMPARE(removed.first().person.key(), "Evans, Eve");
    QCOMPARE(book.Redo().kind, BookOutcome::Done);
    QCOMPARE(readFile(m_path), after);
}

void TestBookHistory::historyTakesANarrowerModeOfTheBook_data()
{
    // Whether the book was replaced by a copy, so that its history is kept aside at the next
    // change; otherwise the history is only read.
    QTest::addColumn<bool>("replaced");
    QTest::newRow("read") << false;
    QTest::newRow("kept aside") << true;
}

// Made private after its history was written, the book makes its history private as soon as a
// command finds it, also one that only reads it or keeps it aside.
void TestBookHistory::historyTakesANarrowerModeOfTheBook()
{
    QFETCH(bool, replaced);
    const mode_t saved = umask(022);
    const auto restore = qScopeGuard([&] { umask(saved); });
    const QString history = BookHistory::pathFor(m_path);
    {
        BookModule book;
        QVERIFY(opened(book));
        QCOMPARE(book.RemovePerson("Smith, Anna").kind, BookOutcome::Done);
    }
    QVERIFY(QFile::setPermissions(history, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther));
    if (replaced) {
        writeFile(m_path + ".copy", readFile(m_path));
        QCOMPARE(::rename(QFile::encodeName(m_path + ".copy").constData(), QFile::encodeName(m_path).constData()), 0);
    }
    QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));

    BookModule book;
    QVERIFY(opened(book));
    QString kept = history;
    if (replaced) {
        QCOMPARE(book.RemovePerson("Adams, Zed").kind, BookOutcome::Done);
        kept = history + ".unapplied";
    } else {
        QVERIFY(!book.ReadHistory([](const HistoryEntry &) { return true; }));
    }
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(kept).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

QTEST_GUILESS_MAIN(TestBookHistory)
#include "tst_bookhistory.moc"
