#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The WebDAV answers a CardDAV client reads (RFC 4918 multistatus, RFC 6578 sync tokens,
// RFC 6352 address data), and the requests it sends.
namespace DavXml {

// One <response> of a multistatus: the properties its successful propstats carried.
struct Response {
    QString href;        // as the server wrote it: a path or a URL, percent-encoded or not
    int status = 0;      // the response's own status, as for a card removed since a sync token
    QString etag;
    QByteArray addressData;
    QString displayName;
    bool collection = false;
    bool addressBook = false;
    QString principal;   // current-user-principal
    QString home;        // addressbook-home-set
};

struct Multistatus {
    QList<Response> responses;
    QString syncToken;
};

// Reads a 207 answer. Answers false, with the reason, for text that is not well-formed XML
// or no multistatus.
[[nodiscard]] bool parse(QByteArrayView bytes, Multistatus &result, QString &error);

// The status code of a status line such as "HTTP/1.1 404 Not Found".
[[nodiscard]] int statusCode(QStringView line);

[[nodiscard]] QByteArray propfind(const QList<QByteArray> &properties);
[[nodiscard]] QByteArray syncCollection(const QString &token);
[[nodiscard]] QByteArray multiget(const QStringList &hrefs);

} // namespace DavXml
