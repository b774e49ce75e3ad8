// The sync as the tool runs it, with seams for the tests that cut it short: after the Nth
// answer of the server (--kill-after) or the sync's Nth own file write (--kill-at-write) it
// exits at once, lets another device change a card
// (--touch-after N HREF; --replace-after N HREF FROM TO changes a text of it) or remove it
// (--remove-after N HREF), stops the server (--signal-after), or lets another program change a person
// in the book (--edit-book-after N KEY TELEPHONE); --deadline MS shortens each request's deadline.
// --hold-after N prints "held" and waits for a line on standard input before it goes on.

#include "storage/bookmodule.h"
#include "sync/syncengine.h"
#include "sync/syncreport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    SyncEngine::Options options;
    options.bookPath = args.takeFirst();
    options.url = QUrl(args.takeFirst());
    int killAfter = 0, killAtWrite = 0, touchAfter = 0, removeAfter = 0, signalAfter = 0, editAfter = 0, holdAfter = 0;
    QString href, editKey, editTelephone;
    QByteArray replaced = "END:VCARD", replacement = "TITLE:Touched\r\nEND:VCARD";
    qint64 pid = 0;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--user"))
            options.user = args.takeFirst();
        else if (option == QLatin1String("--password"))
            options.password = args.takeFirst();
        else if (option == QLatin1String("--deadline"))
            options.requestDeadline = args.takeFirst().toInt();
        else if (option == QLatin1String("--kill-after"))
            killAfter = args.takeFirst().toInt();
        else if (option == QLatin1String("--hold-after"))
            holdAfter = args.takeFirst().toInt();
        else if (option == QLatin1String("--kill-at-write"))
            killAtWrite = args.takeFirst().toInt();
        else if (option == QLatin1String("--touch-after")) {
            touchAfter = args.takeFirst().toInt();
            href = args.takeFirst();
        } else if (option == QLatin1String("--replace-after")) {
            touchAfter = args.takeFirst().toInt();
            href = args.takeFirst();
            replaced = args.takeFirst().toUtf8();
            replacement = args.takeFirst().toUtf8();
        } else if (option == QLatin1String("--remove-after")) {
            removeAfter = args.takeFirst().toInt();
            href = args.takeFirst();
        } else if (option == QLatin1String("--edit-book-after")) {
            editAfter = args.takeFirst().toInt();
            editKey = args.takeFirst();
            editTelephone = args.takeFirst();
        } else if (option == QLatin1String("--signal-after")) {
            signalAfter = args.takeFirst().toInt();
            pid = args.takeFirst().toLongLong();
        }
    }
    SyncEngine engine(options);
    engine.setWriteHook([&](int writes) {
        if (writes == killAtWrite)
            std::_Exit(70);
    });
    engine.setAnswerHook([&](int answers) {
        if (answers == killAfter)
            std::_Exit(70);
        if (answers == holdAfter) {
            std::fputs("held\n", stdout);
            std::fflush(stdout);
            char line[16];
            (void)std::fgets(line, sizeof line, stdin);
        }
        if (answers == signalAfter)
            ::kill(pid_t(pid), SIGKILL);
        if (answers == editAfter) {
            // Another program changes the person after the sync read the book.
            BookModule other;
            other.BookPath = options.bookPath;
            PersonRecord person;
            int slot = 0;
            if (other.LoadHeader() || other.LocatePerson(editKey, person, slot) || slot == 0)
                std::_Exit(71);
            person.Telephone = fixedWidth(editTelephone, BookFormat::Telephone.size);
            std::fprintf(stderr, "edited: %d\n", other.UpdatePerson(editKey, person).kind == BookOutcome::Done);
        }
        if (answers == removeAfter) {
            // Another device removes the card after our listing.
            QNetworkAccessManager manager;
            QNetworkRequest request(QUrl(options.url).resolved(QUrl(href)));
            if (!options.user.isEmpty())
                request.setRawHeader("Authorization", "Basic " + (options.user + QLatin1Char(':') + options.password).toUtf8().toBase64());
            QNetworkReply *removal = manager.deleteResource(request);
            QEventLoop loop;
            QObject::connect(removal, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            std::fprintf(stderr, "removed: %d\n", removal->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        }
        if (answers == touchAfter) {
            // Another device changes the card between our listing and our write.
            QNetworkAccessManager manager;
            QNetworkRequest request(QUrl(options.url).resolved(QUrl(href)));
            if (!options.user.isEmpty())
                request.setRawHeader("Authorization", "Basic " + (options.user + QLatin1Char(':') + options.password).toUtf8().toBase64());
            QNetworkReply *get = manager.get(request);
            QEventLoop loop;
            QObject::connect(get, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            QByteArray text = get->readAll();
            text.replace(replaced, replacement);
            request.setRawHeader("If-Match", get->rawHeader("ETag"));
            request.setRawHeader("Content-Type", "text/vcard; charset=utf-8");
            QNetworkReply *put = manager.put(request, text);
            QObject::connect(put, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            std::fprintf(stderr, "touched: %d\n", put->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        }
    });
    const SyncSummary summary = engine.run();
    std::fputs(SyncReport(QStringLiteral("--insecure-http")).text(summary).toLocal8Bit().constData(), stdout);
    // As the tool answers.
    if (summary.usage || !summary.choices.isEmpty() || summary.error || summary.massRemoval > 0)
        return 2;
    return summary.conflicts.isEmpty() && summary.refusals.isEmpty() ? 0 : 1;
}
