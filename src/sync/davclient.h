#pragma once

#include "davxml.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

// Why a request got no usable answer, worded for the user.
struct DavError {
    enum Kind {
        Refused,      // we would not send it: plain http to another machine, a redirect elsewhere
        Unreachable,  // the network or the server failed, or it answered 5xx or nonsense
        Login,        // the server refused the user name or password
        Certificate,  // the server's certificate was not trusted
        Cancelled,
    };
    Kind kind = Unreachable;
    QString message;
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
};

// An address book the server offers.
struct AddressBook {
    QUrl url;
    QString name;
};

// A small CardDAV client on Qt Network: each call waits for its answers (the sync runs
// outside any window's event handling). Basic authentication goes only over TLS, or plain
// http to this machine, or to a server the user allowed by name; certificate errors are
// never ignored; redirects are followed only within the same server.
class DavClient
{
    Q_DECLARE_TR_FUNCTIONS(DavClient)

public:
    struct Account {
        QUrl url;
        QString user;
        QString password;
        bool insecureHttp = false;
    };

    explicit DavClient(Account account);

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
    };
    // Changes since `token` (all cards when empty) through sync-collection, or the whole
    // collection through PROPFIND where the server has no sync tokens.
    [[nodiscard]] MaybeDavError list(const QUrl &collection, const QString &token, Listing &listing);

    struct Card {
        QString href;
        QString etag;
        QByteArray text;
    };
    [[nodiscard]] MaybeDavError fetch(const QUrl &collection, const QStringList &hrefs, QList<Card> &cards);

    [[nodiscard]] QUrl resolve(const QString &href) const { return m_account.url.resolved(QUrl(href)); }

    // For messages: the answer's status and what it said.
    [[nodiscard]] static QString describe(const DavReply &reply);

private:
    [[nodiscard]] MaybeDavError allowed(const QUrl &url) const;
    [[nodiscard]] MaybeDavError propfind(const QUrl &url, int depth, const QList<QByteArray> &properties,
                                         DavXml::Multistatus &result);
    [[nodiscard]] MaybeDavError multistatus(const DavReply &reply, DavXml::Multistatus &result) const;

    Account m_account;
    QNetworkAccessManager m_manager;
    const std::atomic_bool *m_cancel = nullptr;
    std::function<void(int)> m_hook;
    int m_count = 0;
};
