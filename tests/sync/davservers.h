#pragma once

// Real CardDAV servers for the sync tests, each started on 127.0.0.1 with a free port and a
// folder of its own, and a second device that talks to them with plain HTTP requests of its
// own (never through the sync code under test).

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class DavServer
{
public:
    enum Kind { Radicale, Xandikos };

    explicit DavServer(Kind kind);
    ~DavServer();

    [[nodiscard]] bool start();
    void stop();
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QUrl root() const;
    [[nodiscard]] QUrl collection() const;
    [[nodiscard]] QString user() const { return m_kind == Radicale ? QStringLiteral("anna") : QString(); }
    [[nodiscard]] QString password() const { return QStringLiteral("secret"); }
    [[nodiscard]] QString log() const;

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The other device: a card is written as the test spells it, read back as the server has it.
class OtherDevice
{
public:
    explicit OtherDevice(const DavServer &server);

    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray etag;
    };
    Answer request(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                   const QList<QPair<QByteArray, QByteArray>> &headers = {});

    // The collection's cards (the server's own address book unless another is named): href
    // to text.
    [[nodiscard]] QMap<QString, QByteArray> cards(const QUrl &collection = {});
    [[nodiscard]] QByteArray etag(const QString &href);
    // PUT of a card at NAME.vcf in the collection; answers the status.
    int put(const QString &name, const QByteArray &card, const QByteArray &ifMatch = {});
    int remove(const QString &href);
    // Every card's name ("Last, First", from N) in the server's address book, sorted.
    [[nodiscard]] QStringList names();
    // The card whose text contains `needle`, with its href.
    [[nodiscard]] QPair<QString, QByteArray> find(const QByteArray &needle);

private:
    const DavServer &m_server;
    QNetworkAccessManager m_manager;
};

// A card as another device writes it, CR LF included.
[[nodiscard]] QByteArray card(const QByteArray &lines);

// A sync by the test program `runner` (syncrunner) of `book` with the server's address book,
// as its user; `extra` are the runner's further options.
struct RunnerRun {
    int status = -1; // -1 when the runner crashed, -2 when it did not finish in 5 minutes
    QString out;     // what it wrote, both streams
};
[[nodiscard]] RunnerRun runSyncRunner(const QString &runner, const DavServer &server, const QString &book,
                                      const QStringList &extra = {});
// A run of tollimer-tool (`tool`) with `arguments`, the servers' password in its environment.
[[nodiscard]] RunnerRun runTool(const QString &tool, const QStringList &arguments);
// A sync by tollimer-tool (`tool`) of `book` with the server's address book, naming the address
// and the user while the book has no state yet.
[[nodiscard]] RunnerRun syncByTool(const QString &tool, const DavServer &server, const QString &book,
                                   const QStringList &extra = {});
