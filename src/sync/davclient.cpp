#include "davclient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

namespace {

constexpr int MaxRedirects = 5;
constexpr int TransferTimeout = 60000;
constexpr int MultigetBatch = 100;

bool loopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameServer(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && (a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
               == b.port(b.scheme() == QLatin1String("https") ? 443 : 80));
}

QUrl withSlash(QUrl url)
{
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

} // namespace

DavClient::DavClient(Account account)
    : m_account(std::move(account))
{
    // Redirects are followed here, only within the same server; the credentials go only in our
    // own header, never through Qt's authentication cache.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QString DavClient::describe(const DavReply &reply)
{
    QString text = QString::number(reply.status);
    const QString body = QString::fromUtf8(reply.body.left(200)).simplified();
    if (!body.isEmpty() && !body.startsWith(QLatin1Char('<')))
        text += QLatin1String(" (") + body + QLatin1Char(')');
    return text;
}

MaybeDavError DavClient::allowed(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme != QLatin1String("http"))
        return DavError{DavError::Refused, tr("%1: only http and https addresses can be synchronized").arg(url.toDisplayString())};
    if (loopback(url.host()) || m_account.insecureHttp)
        return std::nullopt;
    return DavError{DavError::Refused,
                    tr("%1: plain http to another machine would send the password and the contacts unencrypted; "
                       "use https, or allow it for this server (--insecure-http)").arg(url.host())};
}

MaybeDavError DavClient::send(const DavRequest &request, DavReply &reply)
{
    QList<DavReply> replies;
    const MaybeDavError error = sendAll({request}, replies, 1);
    if (!error)
        reply = replies.first();
    return error;
}

MaybeDavError DavClient::sendAll(const QList<DavRequest> &requests, QList<DavReply> &replies, int inFlight)
{
    replies = QList<DavReply>(requests.size());
    MaybeDavError error;
    if (requests.isEmpty())
        return error;
    QEventLoop loop;
    qsizetype next = 0;
    int active = 0;
    qsizetype done = 0;
    std::function<void()> pump;
    std::function<void(qsizetype, QUrl, int)> launch;
    QList<QNetworkReply *> running;

    const auto finish = [&](qsizetype index, QNetworkReply *answer, QStringList sslErrors, int hops) {
        running.removeOne(answer);
        answer->deleteLater();
        --active;
        if (error) {
            pump();
            return;
        }
        const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl url = answer->url();
        if (m_cancel && m_cancel->load()) {
            error = DavError{DavError::Cancelled, tr("cancelled")};
        } else if (answer->error() == QNetworkReply::SslHandshakeFailedError && sslErrors.isEmpty()) {
            // No certificate came to judge: the other end does not speak TLS at this address.
            error = DavError{DavError::Unreachable, tr("%1: the server does not speak TLS (https) at this address; it may "
                                                       "serve plain http there (%2)").arg(url.host(), answer->errorString())};
        } else if (answer->error() == QNetworkReply::SslHandshakeFailedError || !sslErrors.isEmpty()) {
            error = DavError{DavError::Certificate, tr("%1: the server's certificate is not trusted (%2); nothing was sent")
                                                       .arg(url.host(), sslErrors.isEmpty() ? answer->errorString() : sslErrors.join(QLatin1String("; ")))};
        } else if (status == 401) {
            error = DavError{DavError::Login, tr("%1: the server refused the login of \"%2\" (401)").arg(url.host(), m_account.user)};
        } else if (status == 0) {
            error = DavError{DavError::Unreachable, tr("%1: %2").arg(url.toDisplayString(), answer->errorString())};
        } else if (status >= 300 && status < 400 && status != 304) {
            const QUrl target = url.resolved(answer->header(QNetworkRequest::LocationHeader).toUrl());
            if (!target.isValid() || target.isEmpty() || hops >= MaxRedirects)
                error = DavError{DavError::Unreachable, tr("%1: too many redirects").arg(url.toDisplayString())};
            else if (!sameServer(target, url))
                error = DavError{DavError::Refused, tr("%1: redirected to another server (%2); not followed")
                                                        .arg(url.toDisplayString(), target.toDisplayString())};
            else if (const MaybeDavError refused = allowed(target))
                error = refused;
            else {
                ++active;
                launch(index, target, hops + 1);
                return;
            }
        } else {
            DavReply &reply = replies[index];
            reply.status = status;
            reply.body = answer->readAll();
            reply.etag = QString::fromUtf8(answer->rawHeader("ETag")).trimmed();
            reply.url = url;
            ++done;
            ++m_count;
            if (m_hook)
                m_hook(m_count);
        }
        pump();
    };
    launch = [&](qsizetype index, QUrl url, int hops) {
        const DavRequest &r = requests.at(index);
        QNetworkRequest request(url);
        request.setTransferTimeout(TransferTimeout);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        for (const auto &[name, value] : r.headers)
            request.setRawHeader(name, value);
        if (!r.body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
        if (!m_account.user.isEmpty())
            request.setRawHeader("Authorization",
                                 "Basic " + (m_account.user + QLatin1Char(':') + m_account.password).toUtf8().toBase64());
        QNetworkReply *answer = m_manager.sendCustomRequest(request, r.method, r.body);
        running.append(answer);
        auto sslErrors = std::make_shared<QStringList>();
        QObject::connect(answer, &QNetworkReply::sslErrors, answer, [sslErrors](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                sslErrors->append(e.errorString());
        });
        QObject::connect(answer, &QNetworkReply::finished, &loop,
                         [&finish, index, answer, sslErrors, hops] { finish(index, answer, *sslErrors, hops); });
    };
    pump = [&] {
        while (!error && active < inFlight && next < requests.size()) {
            const QUrl url = requests.at(next).url;
            if (const MaybeDavError refused = allowed(url)) {
                error = refused;
                break;
            }
            ++active;
            launch(next++, url, 0);
        }
        if (active == 0 && (error || done == requests.size()))
            loop.quit();
    };
    QTimer cancelCheck;
    QObject::connect(&cancelCheck, &QTimer::timeout, &loop, [&] {
        if (m_cancel && m_cancel->load()) {
            for (QNetworkReply *answer : std::as_const(running))
                answer->abort();
        }
    });
    cancelCheck.start(50);
    pump();
    if (active > 0)
        loop.exec();
    return error;
}

MaybeDavError DavClient::multistatus(const DavReply &reply, DavXml::Multistatus &result) const
{
    if (reply.status != 207)
        return DavError{DavError::Unreachable, tr("%1: the server answered %2").arg(reply.url.toDisplayString(), describe(reply))};
    QString why;
    if (!DavXml::parse(reply.body, result, why))
        return DavError{DavError::Unreachable, tr("%1: %2").arg(reply.url.toDisplayString(), why)};
    return std::nullopt;
}

MaybeDavError DavClient::propfind(const QUrl &url, int depth, const QList<QByteArray> &properties,
                                  DavXml::Multistatus &result)
{
    DavReply reply;
    if (MaybeDavError error = send({"PROPFIND", url, DavXml::propfind(properties), {{"Depth", QByteArray::number(depth)}}}, reply))
        return error;
    return multistatus(reply, result);
}

MaybeDavError DavClient::discover(QList<AddressBook> &books)
{
    const QList<QByteArray> kinds = {"d:resourcetype", "d:displayname", "d:current-user-principal", "c:addressbook-home-set"};
    QUrl url = withSlash(m_account.url);
    DavXml::Multistatus here;
    if (MaybeDavError error = propfind(url, 0, kinds, here))
        return error;
    const DavXml::Response self = here.responses.value(0);
    if (self.addressBook) {
        books = {{url, self.displayName}};
        return std::nullopt;
    }
    QString principal = self.principal;
    if (principal.isEmpty() && self.home.isEmpty()) {
        // A server's own address: its well-known entry leads to the principal.
        DavXml::Multistatus known;
        if (MaybeDavError error = propfind(url.resolved(QUrl(QStringLiteral("/.well-known/carddav"))), 0, kinds, known))
            return error;
        principal = known.responses.value(0).principal;
    }
    QString home = self.home;
    if (home.isEmpty() && !principal.isEmpty()) {
        DavXml::Multistatus found;
        if (MaybeDavError error = propfind(url.resolved(QUrl(principal)), 0, {"c:addressbook-home-set"}, found))
            return error;
        home = found.responses.value(0).home;
    }
    if (home.isEmpty())
        return DavError{DavError::Unreachable, tr("%1: no address books found there").arg(url.toDisplayString())};
    DavXml::Multistatus listing;
    if (MaybeDavError error = propfind(withSlash(url.resolved(QUrl(home))), 1, {"d:resourcetype", "d:displayname"}, listing))
        return error;
    books.clear();
    for (const DavXml::Response &r : std::as_const(listing.responses)) {
        if (r.addressBook)
            books.append({withSlash(url.resolved(QUrl(r.href))), r.displayName});
    }
    return std::nullopt;
}

MaybeDavError DavClient::list(const QUrl &collection, const QString &token, Listing &listing)
{
    listing = {};
    DavReply reply;
    if (MaybeDavError error = send({"REPORT", collection, DavXml::syncCollection(token), {{"Depth", "1"}}}, reply))
        return error;
    // A token the server no longer knows: list everything again.
    if (!token.isEmpty() && (reply.status == 403 || reply.status == 409 || reply.status == 412 || reply.status == 400))
        return list(collection, QString(), listing);
    if (reply.status == 207) {
        DavXml::Multistatus result;
        if (MaybeDavError error = multistatus(reply, result))
            return error;
        listing.whole = token.isEmpty();
        listing.token = result.syncToken;
        const QString self = collection.path(QUrl::FullyEncoded);
        for (const DavXml::Response &r : std::as_const(result.responses)) {
            if (r.href == self || r.href.endsWith(QLatin1Char('/')))
                continue;
            if (r.status == 404)
                listing.removed.append(r.href);
            else
                listing.cards.append({r.href, r.etag});
        }
        return std::nullopt;
    }
    if (reply.status >= 500 && reply.status != 501)
        return DavError{DavError::Unreachable, tr("%1: the server answered %2").arg(collection.toDisplayString(), describe(reply))};
    // No sync tokens here: the ETags of the whole collection.
    DavXml::Multistatus result;
    if (MaybeDavError error = propfind(collection, 1, {"d:resourcetype", "d:getetag"}, result))
        return error;
    listing.whole = true;
    const QString self = collection.path(QUrl::FullyEncoded);
    for (const DavXml::Response &r : std::as_const(result.responses)) {
        if (r.href != self && !r.collection && !r.href.endsWith(QLatin1Char('/')))
            listing.cards.append({r.href, r.etag});
    }
    return std::nullopt;
}

MaybeDavError DavClient::fetch(const QUrl &collection, const QStringList &hrefs, QList<Card> &cards)
{
    QList<DavRequest> requests;
    for (qsizetype i = 0; i < hrefs.size(); i += MultigetBatch)
        requests.append({"REPORT", collection, DavXml::multiget(hrefs.mid(i, MultigetBatch)), {{"Depth", "1"}}});
    QList<DavReply> replies;
    if (MaybeDavError error = sendAll(requests, replies, 2))
        return error;
    for (const DavReply &reply : std::as_const(replies)) {
        DavXml::Multistatus result;
        if (MaybeDavError error = multistatus(reply, result))
            return error;
        for (const DavXml::Response &r : std::as_const(result.responses)) {
            if (r.status == 0 || r.status / 100 == 2)
                cards.append({r.href, r.etag, r.addressData});
        }
    }
    return std::nullopt;
}
