// The commands of the sync: sync and conflicts.
#include "toolsupport.h"

#include "exchange/exchangeperson.h"
#include "sync/keyring.h"
#include "sync/syncconflicts.h"
#include "sync/syncengine.h"
#include "sync/syncreport.h"

namespace ToolCommands {

namespace {

// The password: from the file, the environment, or the keyring entry of the sync's account.
// Only the keyring needs the account, and learning it may mean reading the whole sync state,
// which the sync then reads again.
std::optional<int> password(const Arguments &a, const SyncEngine::Options &options, QString &password)
{
    // A password file wins over TOLLIMER_PASSWORD and the keyring. A file that cannot be read
    // fails with Usage instead of falling through.
    if (const auto f = a.values.find(QStringLiteral("password-file")); f != a.values.end()) {
        QByteArray bytes;
        QString error;
        if (!readFile(f->second, bytes, error))
            return fail(error, Usage);
        // Only the first line counts: "secret\nmore" gives "secret", and a file with no newline is
        // taken whole. The chop below turns "secret\r\n" into "secret" as well.
        password = QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')));
        if (password.endsWith(QLatin1Char('\r')))
            password.chop(1);
        return std::nullopt;
    }
    // The variable only has to be set: a set but empty variable gives an empty password and ends
    // the search.
    if (qEnvironmentVariableIsSet("TOLLIMER_PASSWORD")) {
        password = qEnvironmentVariable("TOLLIMER_PASSWORD");
        return std::nullopt;
    }
    // The stored account is read only when the user or the address is missing. Each part given on
    // the command line wins over the stored one.
    const auto stored = options.user.isEmpty() || options.url.isEmpty() ? SyncEngine::storedAccount(options.bookPath)
                                                                        : std::nullopt;
    const QString user = !options.user.isEmpty() ? options.user : stored ? stored->user : QString();
    const QString host = !options.url.isEmpty() ? options.url.host() : stored ? stored->collection.host() : QString();
    // Without a user no keyring entry can be named, so the password stays empty and no status is
    // returned.
    if (user.isEmpty())
        return std::nullopt;
    QString error;
    if (Keyring::read(Keyring::entryName(user, host), password, error))
        return std::nullopt;
    return fail(QStringLiteral("no password for %1 at %2: the keyring answered \"%3\"; give --password-file FILE "
                               "or set TOLLIMER_PASSWORD").arg(user, host, error), Usage);
}

// Another sync of the book is running: nothing wrong, try again later.
constexpr int SyncRunning = 3;

// 0 all done, 1 conflicts or refusals reported, 2 no sync (usage, server, login, a removal of
// most persons not allowed), 3 another sync of the book is running.
int exitStatus(const SyncSummary &summary)
{
    if (summary.usage && summary.usage->reason == SyncIssue::SyncRunning)
        return SyncRunning;
    // Each of these means nothing was synchronized, giving Usage (2). The running case is tested
    // first because it also sets summary.usage.
    if (summary.usage || !summary.choices.isEmpty() || summary.error || summary.massRemoval > 0 || summary.massRemovalThere > 0)
        return Usage;
    // For example, no conflicts but two refusals give Problems (1).
    return summary.conflicts.isEmpty() && summary.refusals.isEmpty() ? Success : Problems;
}

QString labels(const QList<SyncConflicts::Member> &fields)
{
    QStringList words;
    for (SyncConflicts::Member m : fields)
        words.append(fieldLabel(m));
    return words.join(QLatin1String(", "));
}

// Each conflict with the book's value of each field and, where the person is still there,
// the book's value now.
QString listed(BookModule &book, const QList<SyncConflicts::Recorded> &recorded)
{
    QString text;
    for (const SyncConflicts::Recorded &conflict : recorded) {
        text += QStringLiteral("%1 (%2): %3\n").arg(conflict.key, conflict.when.toLocalTime().toString(Qt::ISODate),
                                                   labels(conflict.fields));
        PersonRecord now;
        int slot = 0;
        // The person counts as found only when LocatePerson answers false and the slot is
        // positive. Only then are the current values listed.
        const bool found = !book.LocatePerson(conflict.key, now, slot) && slot > 0;
        for (SyncConflicts::Member m : conflict.fields) {
            // m points at a member of PersonRecord, so conflict.mine.*m reads that field from the
            // recorded values.
            text += QStringLiteral("  %1, on this computer: %2\n").arg(fieldLabel(m), exportText(conflict.mine.*m));
            if (found)
                text += QStringLiteral("  %1, in the book now: %2\n").arg(fieldLabel(m), exportText(now.*m));
        }
    }
    return text;
}

} // namespace

int sync(const QStringList &arguments)
{
    // Short and long forms map to one stored name, which is what values and flags are searched by
    // below.
    const Arguments a(arguments, {{"-u", "user"}, {"--user", "user"}, {"--password-file", "password-file"}},
                      {{"-n", "dry-run"}, {"--dry-run", "dry-run"}, {"--insecure-http", "insecure-http"},
                       {"--allow-mass-removal", "allow-mass-removal"}, {"--send-back", "send-back"}, {"-v", "verbose"},
                       {"--verbose", "verbose"}});
    if (auto status = misused(QStringLiteral("sync"), a, 1, 2, QStringLiteral("a book and, the first time, an address")))
        return *status;
    SyncEngine::Options options;
    options.bookPath = a.positional.first();
    if (a.positional.size() > 1) {
        // fromUserInput accepts an address typed without a scheme, but the result must still name
        // a host.
        options.url = QUrl::fromUserInput(a.positional.at(1));
        if (!options.url.isValid() || options.url.host().isEmpty())
            return usage(QStringLiteral("sync"), QStringLiteral("\"%1\" is no server address").arg(a.positional.at(1)));
        // A command line is seen by every user of the machine and kept in shell histories.
        if (!options.url.password().isEmpty())
            return usage(QStringLiteral("sync"), QStringLiteral("the address holds a password; give the address without it, "
                                                                "and the password with --password-file FILE"));
    }
    // --user wins over a user name in the address. The user info is then cleared, so the URL
    // handed on carries neither user nor password.
    options.user = a.values.count(QStringLiteral("user")) ? a.values.at(QStringLiteral("user")) : options.url.userName();
    options.url.setUserInfo(QString());
    options.dryRun = a.flags.contains(QStringLiteral("dry-run"));
    options.insecureHttp = a.flags.contains(QStringLiteral("insecure-http"));
    options.allowMassRemoval = a.flags.contains(QStringLiteral("allow-mass-removal"));
    options.sendBack = a.flags.contains(QStringLiteral("send-back"));
    QString secret;
    if (auto status = password(a, options, secret))
        return *status;
    options.password = secret;
    SyncEngine engine(options);
    const SyncSummary summary = engine.run();
    // A screenful of names unless all are asked for.
    const int limit = a.flags.contains(QStringLiteral("verbose")) ? -1 : 10;
    const int status = exitStatus(summary);
    // A sync that did not run (Usage or SyncRunning) reports on standard error, and any other on
    // standard output.
    print(status == Usage || status == SyncRunning ? stderr : stdout, SyncReport(QStringLiteral("--insecure-http")).text(summary, limit));
    // These hints print after the report.
    if (summary.massRemoval > 0)
        print(stderr, QStringLiteral("If they were really removed, synchronize again with --allow-mass-removal; to keep them "
                                     "and send them to the server again, with --send-back.\n"));
    if (summary.massRemovalThere > 0)
        print(stderr, QStringLiteral("To remove them from the server too, synchronize again with --allow-mass-removal.\n"));
    return status;
}

int conflicts(const QStringList &arguments)
{
    // --keep-mine takes the key of a person as its value, and the command has no switches.
    const Arguments a(arguments, {{"--keep-mine", "keep-mine"}}, {});
    if (auto status = misused(QStringLiteral("conflicts"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QList<SyncConflicts::Recorded> recorded;
    QString error;
    if (!SyncConflicts::read(book.BookPath, recorded, error))
        return fail(error);
    const auto keep = a.values.find(QStringLiteral("keep-mine"));
    if (keep == a.values.end()) {
        // Without --keep-mine the kept conflicts are listed, and an empty list still succeeds.
        print(stdout, recorded.isEmpty() ? QStringLiteral("%1: no conflicts kept\n").arg(book.BookPath) : listed(book, recorded));
        return Success;
    }
    // The latest conflict of that person is the one to undo.
    const auto found = std::find_if(recorded.crbegin(), recorded.crend(),
                                    [&](const SyncConflicts::Recorded &r) { return r.key == keep->second; });
    if (found == recorded.crend())
        return fail(QStringLiteral("%1: no conflict kept for \"%2\"").arg(book.BookPath, keep->second));
    // An empty answer means the values were put back, and any other text is the refusal.
    const QString refused = SyncConflicts::keepMine(book, found->key, found->mine, found->fields);
    if (!refused.isEmpty())
        return fail(refused);
    print(stdout, QStringLiteral("%1: the book's values of %2 are back in the book; the next sync sends them\n")
                      .arg(found->key, labels(found->fields)));
    return Success;
}

} // namespace ToolCommands
