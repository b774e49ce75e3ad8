#pragma once

#include "davxml.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

class QAuthenticator;
class QNetworkReply;

// Why a request got no usable answer, worded for the user.
struct DavError {
    enum Kind {
        Refused,      // we would not send it: plain http to another machine, a redirect elsewhere
        Unreachable,  // the network or the server failed, or it answered 5xx or nonsense
        Login,        // the server refused the user name or password
        Certificate,  // the server's certificate was not trusted
        Cancelled,
    };
    // What the user can change to let the request through; the words for it (a flag, a check
    // box) are the caller's, after the message.
    enum Remedy { NoRemedy, AllowPlainHttp };
    Kind kind = Unreachable;
    QString message;
    Remedy remedy = NoRemedy;
};
using MaybeDavError = std::optional<DavError>;

struct DavRequest {
    QByteArray method;
    QUrl url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct DavReply {
    int status = 0;
    QByteArray body;
    QString etag;
    QUrl url;  // where the answer came from, after redirects
    bool tooLarge = false; // the answer was longer than DavClient::MaxAnswer: not read
};

// An address book the server offers.
struct AddressBook {
    QUrl url;
    QString name;
};

// A small CardDAV client on Qt Network: each call waits for its answers (the sync runs
// outside any window's event handling). Every request goes to the account's own scheme,
// host and port, and once the address book is known, into it: the credentials go nowhere
// else. The password goes unasked only over TLS; over plain http (to this machine, or to a
// server the user allowed by name) only in answer to a challenge of the account's server,
// Basic or Digest as it asks. Certificate errors are never ignored; redirects are followed
// only within the same server and scheme. Each request has a deadline of its own, and an
// answer is read up to a bound.
class DavClient
{
    Q_DECLARE_TR_FUNCTIONS(DavClient)

public:
    struct Account {
        QUrl url;          // its user name and password, if any, are never used nor kept
        QString user;
        QString password;
        bool insecureHttp = false;
        int deadline = 0;  // milliseconds a request may take in all; 0: DefaultDeadline
    };

    static constexpr int DefaultDeadline = 180000;
    // The longest answer read: a listing of every card a book can hold, many times over.
    static constexpr qint64 MaxAnswer = qint64(64) << 20;
    // The longest card taken: far more than any card whose fields a book can use.
    static constexpr qint64 MaxCard = qint64(4) << 20;

    explicit DavClient(Account account);
    ~DavClient();

    // From now on every request must stay inside `collection`: the sync's address book.
    void setScope(const QUrl &collection);

    // Checked between answers; a set flag aborts what is under way.
    void setCancelFlag(const std::atomic_bool *cancel) { m_cancel = cancel; }
    // Called after each answer arrived, with how many did: the seam for tests that stop a
    // sync at every step.
    void setAnswerHook(std::function<void(int)> hook) { m_hook = std::move(hook); }
    [[nodiscard]] int requestCount() const { return m_count; }

    [[nodiscard]] MaybeDavError send(const DavRequest &request, DavReply &reply);
    // Up to `inFlight` at once; replies in the order of `requests`. The first error stops.
    [[nodiscard]] MaybeDavError sendAll(const QList<DavRequest> &requests, QList<DavReply> &replies, int inFlight = 4);

    // The address books under the account's URL: the URL itself when it is one, else found
    // through /.well-known/carddav, the principal and its address-book home.
    [[nodiscard]] MaybeDavError discover(QList<AddressBook> &books);

    struct Listing {
        bool whole = false;            // every card is listed; the others are gone
        QString token;                 // for the next sync; empty when the server has none
        QList<QPair<QString, QString>> cards; // href, etag
        QStringList removed;
        QStringList outside;           // hrefs outside the address book, as the server wrote them
    };
    // Changes since `token` (all cards when empty) through sync-collection, or the whole
    // collection through PROPFIND where the server has no sync tokens.
    [[nodiscard]] MaybeDavError list(const QUrl &collection, const QString &token, Listing &listing);

    struct Card {
        QString href;
        QString etag;
        QByteArray text;
    };
    struct Fetched {
        QList<Card> cards;
        QStringList gone;      // the server said it has no such card (404), and it was not
                               // listed under a spelling that could mean another name
        QStringList tooLarge;  // longer than MaxCard: not taken
    };
    // The cards at `hrefs`; a card the answer does not mention is in none of the lists.
    [[nodiscard]] MaybeDavError fetch(const QUrl &collection, const QStringList &hrefs, Fetched &fetched);

    [[nodiscard]] QUrl resolve(const QString &href) const { return m_account.url.resolved(QUrl(href)); }

    // One spelling of an href: the path, with percent-encoding only where it is needed, so
    // that a listing's "/a b+c.vcf" and a multiget's "/a%20b%2Bc.vcf" compare equal. None
    // when `href`, read against `base`, names another server.
    [[nodiscard]] static std::optional<QString> normalPath(const QUrl &base, const QString &href);
    // Whether `path` (a normal path) lies inside the collection `collection`.
    [[nodiscard]] static bool inside(const QUrl &collection, const QString &path);
    // The URL without its user name and password: for requests, messages and the state.
    [[nodiscard]] static QUrl withoutUserInfo(QUrl url);

    // For messages: the answer's status and what it said.
    [[nodiscard]] static QString describe(const DavReply &reply);

private:
    class Transfer;
    friend class Transfer;

    void answerChallenge(QNetworkReply *reply, QAuthenticator *authenticator);
    [[nodiscard]] MaybeDavError allowed(const QUrl &url) const;
    [[nodiscard]] bool sameOrigin(const QUrl &url) const;
    [[nodiscard]] static bool sameOriginOf(const QUrl &a, const QUrl &b);
    [[nodiscard]] MaybeDavError discoverAt(const QUrl &url, QList<AddressBook> &books);
    [[nodiscard]] MaybeDavError fetchBatches(const QUrl &collection, QList<QStringList> batches, Fetched &fetched);
    [[nodiscard]] MaybeDavError propfind(const QUrl &url, int depth, const QList<QByteArray> &properties,
                                         DavXml::Multistatus &result);
    [[nodiscard]] MaybeDavError multistatus(const DavReply &reply, DavXml::Multistatus &result) const;

    Account m_account;
    QUrl m_scope;   // empty while the address book is looked for
    // Listed cards whose href, as the server wrote it, holds a percent escape: whether the
    // server meant it encoded cannot be told, so a 404 for one proves no removal.
    QSet<QString> m_ambiguous;
    bool m_challenged = false; // the server asked for a login: Qt answers it from now on
    QNetworkAccessManager m_manager;
    const std::atomic_bool *m_cancel = nullptr;
    std::function<void(int)> m_hook;
    int m_count = 0;
};
