// The book on real files where the system itself refuses: writes past a file-size limit (the
// kernel cuts them short, then fails them), a process out of file descriptors, a folder that will
// not take the journal, and a second process writing the same book.

#include "storage/bookmodule.h"
#include "bookbytes.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BookFormat;

namespace {

QByteArray threePersonBook()
{
    HandBuilt::Header h;
    h.count = 3;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::book(HandBuilt::header(h),
                           {HandBuilt::slot({"Smith", "Anna"}), HandBuilt::slot({"Adams", "Zed"}),
                            HandBuilt::slot({"Brown", "Bob", "", "", "555-3"})});
}

PersonRecord person(const QString &last, const QString &first, const QString &telephone = {})
{
    return personRecord(last, first, telephone);
}

// Lowers this process's limit on a resource for as long as it lives.
class Limit
{
public:
    Limit(int resource, rlim_t value)
        : m_resource(resource)
    {
        getrlimit(resource, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = value;
        setrlimit(resource, &lowered);
    }
    ~Limit() { setrlimit(m_resource, &m_saved); }
    Limit(const Limit &) = delete;
    Limit &operator=(const Limit &) = delete;

private:
    int m_resource;
    rlimit m_saved{};
};

using Command = std::function<BookOutcome(BookModule &)>;

} // namespace

class TestRealFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeBeyondTheSizeLimitChangesNothing_data();
    void writeBeyondTheSizeLimitChangesNothing();
    void outOfFileDescriptors();
    void folderThatRefusesTheJournal();
    void twoProcessesAddingAtOnceKeepEveryone();
    void fileReplacedWhileWaitingForTheLockIsOpenedAgain();
    void sideFilesAreReadAsUntrustedInput();
    void journalsTakeTheBooksPermissions_data();
    void journalsTakeTheBooksPermissions();
    void newBookIsNamedOnlyOnceWhole();
    void anotherUsersFileWhereTheHistoryGoesStopsNoChange_data();
    void anotherUsersFileWhereTheHistoryGoesStopsNoChange();
    void anotherUsersFileWhereTheClearedHistoryGoesStopsNoClear();

private:
    QTemporaryDir m_dir;
};

void TestRealFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Past the limit the kernel sends this signal before it fails the write; the program then
    // meets the failure as a plain error.
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestRealFiles::writeBeyondTheSizeLimitChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("limit");
    QTest::addColumn<Command>("command");

    const int length = int(threePersonBook().size());
    // The journal fits under the limit; the new slot lies past it.
    QTest::newRow("add") << "ADD.TLM" << true << length
                         << Command([](BookModule &b) { return b.AddPerson(person("Evans", "Eve")); });
    QTest::newRow("add many") << "MANY.TLM" << true << length << Command([](BookModule &b) {
        return b.AddPersons({person("One", "A"), person("Two", "B")});
    });
    // The slot being written in place lies past the limit.
    QTest::newRow("edit") << "EDIT.TLM" << true << 1400 << Command([](BookModule &b) {
        return b.UpdatePerson("Brown, Bob", person("Brown", "Bob", "555-99"));
    });
    // The moved slot is cut short part of the way in, then refused.
    QTest::newRow("remove") << "REMOVE.TLM" << true << 1600
                            << Command([](BookModule &b) { return b.RemovePerson("Adams, Zed"); });
    // The journal of a header is cut short and refused before the book is touched.
    QTest::newRow("options OK") << "OPTIONS.TLM" << true << 100 << Command([](BookModule &b) {
        BookHeader h = b.Header;
        h.ShowTelephone = 1;
        return b.SaveHeader(h);
    });
    QTest::newRow("new") << "NEW.TLM" << false << 100
                         << Command([](BookModule &b) { return b.SaveHeader(BookHeader::newBook()); });
}

void TestRealFiles::writeBeyondTheSizeLimitChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(int, limit);
    QFETCH(Command, command);

    BookModule book;
    book.BookPath = m_dir.filePath(name);
    const QByteArray before = exists ? threePersonBook() : QByteArray();
    if (exists)
        writeFile(book.BookPath, before);
    QVERIFY(!book.LoadHeader());
    const BookHeader header = book.Header;

    BookOutcome outcome;
    {
        Limit fileSize(RLIMIT_FSIZE, rlim_t(limit));
        outcome = command(book);
    }
    QCOMPARE(outcome.kind, BookOutcome::Failed);
    QVERIFY2(outcome.error.message.contains("File too large"), qPrintable(outcome.error.message));
    QVERIFY2(outcome.error.message.contains(name), qPrintable(outcome.error.message));
    QVERIFY(!outcome.maybeWritten);
    QCOMPARE(book.Header, header);

    // The next opening finds the book as it was, with nothing left beside it.
    QVERIFY(!book.LoadHeader());
    QCOMPARE(readFile(book.BookPath), before);
    QVERIFY(!QFileInfo::exists(BookJournal::pathFor(book.BookPath)));
    QCOMPARE(book.Header, header);

    // With room again the same command goes through.
    QCOMPARE(command(book).kind, BookOutcome::Done);
}

void TestRealFiles::outOfFileDescriptors()
{
    BookModule book;
    book.BookPath = m_dir.filePath("FDS.TLM");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());

    // Room for the book's descriptor and no other: the journal cannot be opened.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    {
        Limit files(RLIMIT_NOFILE, rlim_t(lowestFree + 1));
        const BookOutcome outcome = book.UpdatePerson("Smith, Anna", person("Smith", "Anna", "1"));
        QCOMPARE(outcome.kind, BookOutcome::Failed);
        QVERIFY2(outcome.error.message.contains("Too many open files"), qPrintable(outcome.error.message));
    }
    QCOMPARE(readFile(book.BookPath), threePersonBook());
    {
        Limit files(RLIMIT_NOFILE, rlim_t(lowestFree));
        const MaybeError error = book.LoadHeader();
        QVERIFY(error);
        QVERIFY(error->message.contains("Too many open files"));
        QStringList keys;
        QVERIFY(book.ReadKeys(keys));
        QVERIFY(keys.isEmpty());
    }
    QCOMPARE(book.Header.PersonCount, qint16(3));
}

// A writable book in a folder the user may not write to: the journal goes to the user's state
// folder instead, named by the book's device and inode, and is gone once each command is done.
// Run in a child process as an ordinary user, since the superuser may write anywhere.
void TestRealFiles::folderThatRefusesTheJournal()
{
    const QString folder = m_dir.filePath("shared");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/LOCKED.TLM";
    writeFile(path, threePersonBook());
    QVERIFY(::chmod(qPrintable(m_dir.path()), 0755) == 0);
    QVERIFY(::chmod(qPrintable(path), 0666) == 0);
    QVERIFY(::chmod(qPrintable(folder), 0555) == 0);
    const QString state = m_dir.filePath("state");
    QVERIFY(QDir().mkdir(state));
    QVERIFY(::chmod(qPrintable(state), 0777) == 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        ::setenv("XDG_STATE_HOME", qPrintable(state), 1);
        BookModule book;
        book.BookPath = path;
        if (book.LoadHeader())
            ::_exit(11);
        if (book.UpdatePerson("Brown, Bob", person("Brown", "Bob", "555-42")).kind != BookOutcome::Done)
            ::_exit(12);
        if (book.AddPerson(person("Evans", "Eve")).kind != BookOutcome::Done)
            ::_exit(13);
        if (book.RemovePerson("Smith, Anna").kind != BookOutcome::Done)
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::chmod(qPrintable(folder), 0755);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    const QByteArray bytes = readFile(path);
    QCOMPARE(bytes.left(2), QByteArray("\x03\x00", 2));
    // Evans took slot 4, then moved into Smith's slot 1; Brown's edit is in slot 3.
    QCOMPARE(bytes.mid(194, 11), QByteArray("Evans, Eve "));
    QCOMPARE(bytes.mid(194 + 1325, 11), QByteArray("Adams, Zed "));
    QCOMPARE(bytes.mid(194 + 2 * 1325 + 840, 7), QByteArray("555-42 "));
    QVERIFY(!QFileInfo::exists(BookJournal::pathFor(path)));
    QVERIFY(QFileInfo::exists(state + "/tollimer/journals"));
    QCOMPARE(QDir(state + "/tollimer/journals").entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
}

void TestRealFiles::twoProcessesAddingAtOnceKeepEveryone()
{
    const QString path = m_dir.filePath("SHARED.TLM");
    writeFile(path, {});
    constexpr int Each = 60;
    QProcess first;
    QProcess second;
    for (auto [process, prefix] : {std::pair{&first, "First"}, {&second, "Second"}}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(BOOKWRITER_PATH), {path, QLatin1String(prefix), QString::number(Each)});
    }
    for (QProcess *process : {&first, &second}) {
        QVERIFY(process->waitForFinished(100000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }

    BookModule book;
    book.BookPath = path;
    QVERIFY(!book.LoadHeader());
    QStringList keys;
    QVERIFY(!book.ReadKeys(keys));
    QStringList expected;
    for (int n = 1; n <= Each; ++n)
        expected << QStringLiteral("First, %1").arg(n) << QStringLiteral("Second, %1").arg(n);
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
}

namespace {

// Real files, where another program replaces the book (removes it and writes a new one under
// its name) while this one waits for the lock, once.
class ReplacedWhileWaiting final : public PosixFileLayer
{
public:
    QString path;
    QByteArray replacement;

    Failure lock(Handle handle, const std::function<void()> &waiting) override
    {
        if (!replacement.isNull()) {
            QFile::rename(path, path + ".old");
            writeFile(path, std::exchange(replacement, {}));
        }
        return PosixFileLayer::lock(handle, waiting);
    }
};

} // namespace

// The lock counts only on the file that the path names once it is taken: a command never
// writes into a file that was removed while it waited.
void TestRealFiles::fileReplacedWhileWaitingForTheLockIsOpenedAgain()
{
    auto files = std::make_unique<ReplacedWhileWaiting>();
    ReplacedWhileWaiting *medium = files.get();
    BookModule book(std::move(files));
    book.BookPath = m_dir.filePath("REPLACED.TLM");
    writeFile(book.BookPath, threePersonBook());
    QVERIFY(!book.LoadHeader());
    medium->path = book.BookPath;
    medium->replacement = threePersonBook();

    QCOMPARE(book.AddPerson(person("Evans", "Eve")).kind, BookOutcome::Done);
    QCOMPARE(readFile(book.BookPath + ".old"), threePersonBook());
    QCOMPARE(readFile(book.BookPath).left(2), QByteArray("\x04\x00", 2));
    QCOMPARE(readFile(book.BookPath).mid(RecordPosition(4), 11), QByteArray("Evans, Eve "));
}

// What any file beside a book goes through (a journal, a sync state): only a regular file, never
// through a link, never waiting on a pipe, never more than the caller's limit, never made over
// an existing one.
void TestRealFiles::sideFilesAreReadAsUntrustedInput()
{
    const QString plain = m_dir.filePath("side-plain");
    writeFile(plain, "twelve bytes");
    QByteArray bytes;
    QVERIFY(!PosixFileLayer::readUntrusted(plain, 12, bytes));
    QCOMPARE(bytes, QByteArray("twelve bytes"));
    auto refused = PosixFileLayer::readUntrusted(plain, 11, bytes);
    QVERIFY(refused && refused->code == EFBIG);
    QVERIFY(bytes.isEmpty());

    const QString link = m_dir.filePath("side-link");
    QVERIFY(::symlink(qPrintable(plain), qPrintable(link)) == 0);
    refused = PosixFileLayer::readUntrusted(link, 100, bytes);
    QVERIFY(refused && refused->code == ELOOP);

    const QString pipe = m_dir.filePath("side-pipe");
    QVERIFY(::mkfifo(qPrintable(pipe), 0600) == 0);
    refused = PosixFileLayer::readUntrusted(pipe, 100, bytes);
    QVERIFY(refused && refused->code == ENOTSUP);

    int fd = -1;
    refused = PosixFileLayer::openUntrusted(plain, FileLayer::SideAccess::CreateNew, fd);
    QVERIFY(refused && refused->code == EEXIST);
    refused = PosixFileLayer::openUntrusted(m_dir.filePath("side-dangling"), FileLayer::SideAccess::CreateNew, fd);
    QVERIFY(!refused);
    ::close(fd);
    QVERIFY(::symlink(qPrintable(m_dir.filePath("nowhere/x")), qPrintable(m_dir.filePath("side-dangling2"))) == 0);
    refused = PosixFileLayer::openUntrusted(m_dir.filePath("side-dangling2"), FileLayer::SideAccess::CreateNew, fd);
    QVERIFY(refused);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("nowhere")));
}

namespace {

// Real files that note the mode of every side file as it is made, before a byte is in it, and
// whether the book's name exists at each write to the book.
class WatchingFiles final : public PosixFileLayer
{
public:
    QString bookPath;
    QList<quint32> madeModes;
    int bookWrites = 0;
    int bookWritesWhileNamed = 0;

    Failure createSide(const QString &path, const Ownership &book, Handle &handle) override
    {
        const Failure failure = PosixFileLayer::createSide(path, book, handle);
        struct stat info {};
        if (!failure && ::fstat(handle, &info) == 0) {
            madeModes.append(info.st_mode & 07777);
            m_sides.append(handle);
        }
        return failure;
    }
    Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) override
    {
        if (!m_sides.contains(handle)) {
            ++bookWrites;
            bookWritesWhileNamed += QFileInfo::exists(bookPath) ? 1 : 0;
        }
        return PosixFileLayer::writeAt(handle, offset, bytes);
    }
    void close(Handle handle) override
    {
        m_sides.removeAll(handle);
        PosixFileLayer::close(handle);
    }

private:
    QList<Handle> m_sides;
};

// This process's umask, for as long as it lives.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_saved); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_saved;
};

quint32 modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(qPrintable(path), &info) == 0 ? quint32(info.st_mode & 07777) : 0;
}

} // namespace

void TestRealFiles::journalsTakeTheBooksPermissions_data()
{
    QTest::addColumn<quint32>("bookMode");
    QTest::addColumn<quint32>("journalMode");
    QTest::newRow("0600") << 0600u << 0600u;
    QTest::newRow("0640") << 0640u << 0640u;
    QTest::newRow("0644") << 0644u << 0644u;
    // Whoever else may write the book may not write its journal: it would not be applied.
    QTest::newRow("0664") << 0664u << 0644u;
    QTest::newRow("0666") << 0666u << 0644u;
}

// A journal holds the book's bytes: under a umask of 022 it is made with the book's permissions,
// never readable by more users than the book, and so is a journal kept aside.
void TestRealFiles::journalsTakeTheBooksPermissions()
{
    QFETCH(quint32, bookMode);
    QFETCH(quint32, journalMode);
    const Umask mask(022);
    const QString path = m_dir.filePath(QStringLiteral("MODES%1.TLM").arg(bookMode, 0, 8));
    writeFile(path, threePersonBook());
    QVERIFY(::chmod(qPrintable(path), mode_t(bookMode)) == 0);

    auto files = std::make_unique<WatchingFiles>();
    WatchingFiles *watching = files.get();
    BookModule book(std::move(files));
    book.BookPath = path;
    QVERIFY(!book.LoadHeader());
    QCOMPARE(book.AddPerson(person("Evans", "Eve")).kind, BookOutcome::Done);
    QCOMPARE(watching->madeModes, QList<quint32>{journalMode});

    // One that is not this book's, readable by all, is kept aside readable as the book is.
    const QString journal = BookJournal::pathFor(path);
    writeFile(journal, "not a journal");
    QVERIFY(::chmod(qPrintable(journal), 0644) == 0);
    BookModule reader;
    reader.BookPath = path;
    QVERIFY(!reader.LoadHeader());
    QCOMPARE(reader.takeNotices().size(), 1);
    QCOMPARE(modeOf(journal + ".unapplied"), 0644u & bookMode);
}

// A book that a change makes (an import into a new book, say) is written without a name and
// named once the change is on disk: nothing ever sees it empty or in part.
void TestRealFiles::newBookIsNamedOnlyOnceWhole()
{
    auto files = std::make_unique<WatchingFiles>();
    WatchingFiles *watching = files.get();
    BookModule book(std::move(files));
    book.BookPath = m_dir.filePath("MADE.TLM");
    watching->bookPath = book.BookPath;
    QCOMPARE(book.AddPersons({person("Smith", "Anna"), person("Adams", "Zed")}).kind, BookOutcome::Done);
    QVERIFY(watching->bookWrites > 0);
    QCOMPARE(watching->bookWritesWhileNamed, 0);
    const QByteArray bytes = readFile(book.BookPath);
    QCOMPARE(bytes.left(2), QByteArray("\x02\x00", 2));
    QCOMPARE(bytes.mid(RecordPosition(2), 11), QByteArray("Adams, Zed "));
    QVERIFY(!QFileInfo::exists(BookJournal::pathFor(book.BookPath)));
    // Only the book itself is left in the folder: no name it waited under.
    QCOMPARE(QDir(m_dir.path()).entryList({"*MADE.TLM*"}, QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"MADE.TLM", "MADE.TLM-history"}));
}

namespace {

constexpr uid_t Owner = 65533;
constexpr uid_t Other = 65534;

// A folder all may write to, as /tmp is, with a book of Owner's in it, and Owner's state folder.
struct SharedFolder {
    QString book;
    QString state;
};

std::optional<SharedFolder> sharedFolder(const QTemporaryDir &dir, const QString &tag)
{
    const QString folder = dir.filePath("shared-" + tag);
    const SharedFolder shared{folder + "/SHARED.TLM", dir.filePath("state-" + tag)};
    if (!QDir().mkdir(folder) || !QDir().mkdir(shared.state) || ::chmod(qPrintable(dir.path()), 0755) != 0 ||
        ::chmod(qPrintable(folder), 01777) != 0 || ::chown(qPrintable(shared.state), Owner, Owner) != 0)
        return std::nullopt;
    writeFile(shared.book, threePersonBook());
    if (::chown(qPrintable(shared.book), Owner, Owner) != 0)
        return std::nullopt;
    return shared;
}

// Runs `step` in a child process as `user` and answers its exit status, -1 for none.
int runAs(uid_t user, const std::function<int()> &step)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(100);
        ::_exit(step());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Acting as two other users needs root. A developer's run without it leaves these out; CI's
// never does: there a run without root fails.
bool mayActAsOtherUsers()
{
    if (::geteuid() == 0)
        return true;
    if (qEnvironmentVariableIsSet("TOLLIMER_CI"))
        QTest::qFail("CI runs the suite as root, so that these checks can act as two other users.", __FILE__, __LINE__);
    else
        QTest::qSkip("Needs to act as two other users.", __FILE__, __LINE__);
    return false;
}

void TestRealFiles::anotherUsersFileWhereTheHistoryGoesStopsNoChange_data()
{
    // What the other user leaves where the book's history goes: a file of that mode holding a
    // byte of garbage, or (mode 0) a folder.
    QTest::addColumn<int>("mode");
    QTest::newRow("0644") << 0644;
    QTest::newRow("0600") << 0600;
    QTest::newRow("a folder") << 0;
}

// In a folder all may write to, as /tmp is, another user's file where the book's history goes
// stops none of the owner's changes: the owner's state folder takes the history, and the owner
// is told once.
void TestRealFiles::anotherUsersFileWhereTheHistoryGoesStopsNoChange()
{
    QFETCH(int, mode);
    if (!mayActAsOtherUsers())
        return;
    const auto shared = sharedFolder(m_dir, QString::fromLatin1(QTest::currentDataTag()).remove(' '));
    QVERIFY(shared);
    const QString path = shared->book;
    const QString state = shared->state;
    const QString history = BookHistory::pathFor(path);

    QCOMPARE(runAs(Other, [&] {
                 if (mode == 0)
                     return ::mkdir(qPrintable(history), 0755) == 0 ? 0 : 1;
                 const int fd = ::open(qPrintable(history), O_WRONLY | O_CREAT | O_EXCL, mode_t(mode));
                 return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0 ? 0 : 1;
             }),
             0);
    const int status = runAs(Owner, [&] {
        ::setenv("XDG_STATE_HOME", qPrintable(state), 1);
        BookModule book;
        book.BookPath = path;
        if (book.LoadHeader())
            return 11;
        if (book.AddPersons({person("Evans", "Eve"), person("Fox", "Fay")}).kind != BookOutcome::Done)
            return 12;
        const int told = int(book.takeNotices().size());
        if (book.RemovePerson("Fox, Fay").kind != BookOutcome::Done)
            return 13;
        if (told != 1 || !book.takeNotices().isEmpty())
            return 14;
        QList<BookModule::RemovedPerson> removed;
        if (book.ReadRemoved(removed) || removed.size() != 1 || book.Undo().kind != BookOutcome::Done)
            return 15;
        return 0;
    });
    QCOMPARE(status, 0);
    // The other user's file is as it was.
    QFileInfo left(history);
    QCOMPARE(left.ownerId(), Other);
    QCOMPARE(left.isDir(), mode == 0);
}

// Another user's file where Clear History writes the cleared history first: the user's state
// folder takes it, and the old entries go.
void TestRealFiles::anotherUsersFileWhereTheClearedHistoryGoesStopsNoClear()
{
    if (!mayActAsOtherUsers())
        return;
    const auto shared = sharedFolder(m_dir, "clear");
    QVERIFY(shared);
    const QString path = shared->book;
    const QString state = shared->state;
    auto asOwner = [&](const std::function<int(BookModule &)> &step) {
        return runAs(Owner, [&] {
            ::setenv("XDG_STATE_HOME", qPrintable(state), 1);
            BookModule book;
            book.BookPath = path;
            return book.LoadHeader() ? 11 : step(book);
        });
    };
    QCOMPARE(asOwner([](BookModule &book) { return book.AddPerson(person("Evans", "Eve")).kind == BookOutcome::Done ? 0 : 12; }), 0);
    QCOMPARE(runAs(Other, [&] {
                 const int fd = ::open(qPrintable(BookHistory::pathFor(path) + ".new"), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0 ? 0 : 1;
             }),
             0);
    QCOMPARE(asOwner([](BookModule &book) { return book.ClearHistory() ? 13 : 0; }), 0);
    QCOMPARE(asOwner([](BookModule &book) {
                 BookModule::Step undo;
                 BookModule::Step redo;
                 if (book.NextSteps(undo, redo) || undo.sequence != 0)
                     return 14;
                 if (book.RemovePerson("Smith, Anna").kind != BookOutcome::Done)
                     return 15;
                 return book.NextSteps(undo, redo) || undo.label != "Remove Smith, Anna" ? 16 : 0;
             }),
             0);
}

QTEST_GUILESS_MAIN(TestRealFiles)
#include "tst_realfiles.moc"
