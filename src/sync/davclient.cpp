/*
 * Speaks WebDAV and CardDAV to one account's server through Qt's network access manager. Every
 * request goes through sendAll, which runs a Transfer. Its local event loop keeps up to inFlight
 * requests running, checks each with allowed() before sending it and before following each
 * redirect, gives each its own deadline, size bound and TLS error list, and turns each finished
 * answer into a DavReply or the first error. discover, list and fetch build PROPFIND and REPORT
 * requests on top of this, and keep only hrefs that normalPath and inside place on the same server
 * and within the collection. m_ambiguous carries escaped hrefs from list to fetchBatches.
 */
#include "davclient.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslError>
#include <QTimer>

namespace {

// The number of redirects one request may follow. A further redirect fails as too many redirects.
constexpr int MaxRedirects = 5;
// Qt's transfer timeout in milliseconds, which ends a request that moves no bytes for that long.
// It applies apart from the whole-request deadline.
constexpr int TransferTimeout = 60000;
// The number of hrefs asked for in one multiget REPORT.
constexpr int MultigetBatch = 100;
// Qt reads ahead of us no more than this: the bound on an answer holds in memory too.
constexpr qint64 ReadBuffer = qint64(1) << 20;

bool loopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Scheme and host are compared without regard to case, and ports by their effective value.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// Adds a trailing slash, so that relative hrefs resolved against the URL land inside it rather
// than beside it.
QUrl withSlash(QUrl url)
{
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

// The characters a path may hold as they are (RFC 3986 pchar and the slash).
bool literal(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArrayView("-._~!$&'()*+,;=:@").contains(c);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Returns -1 for a character that is not a hex digit, which makes canonical copy the '%' as it
    // stands.
    return -1;
}

// An encoded path with each escape of a character that needs none undone, and the others
// in upper case.
QString canonical(const QByteArray &encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // An escape needs two hex digits after the '%'; a lone or malformed '%' is copied
        // unchanged. For example, 'a%7eb%2fc' becomes 'a~b%2Fc': the tilde needs no escape, while
        // the slash is not in the literal set and stays escaped in upper case, distinct from a
        // path separator.
        if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0) {
            const char decoded = char(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            if (literal(decoded)) {
                out += decoded;
            } else {
                out += '%';
                out += char(QChar::toUpper(uint(uchar(encoded[i + 1]))));
                out += char(QChar::toUpper(uint(uchar(encoded[i + 2]))));
            }
            i += 2;
        } else {
            out += c;
        }
    }
    // Latin-1 decoding leaves every byte as one character, so the encoded path is kept as written.
    return QString::fromLatin1(out);
}

// Whether `href` holds a percent escape: written unencoded, a '%' of the name reads as one.
bool hasEscape(const QString &href)
{
    // Compiled once and shared by every call.
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    return href.contains(escape);
}

QString collectionPath(const QUrl &collection)
{
    // The canonical encoded path with a trailing slash: the prefix that inside() and allowed()
    // compare against.
    QString path = canonical(collection.path(QUrl::FullyEncoded).toLatin1());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

// One run of requests: each is sent, its redirects followed where allowed, its answer read up
// to the bound and its deadline watched; the event loop runs until all are answered or one
// failed.
class DavClient::Transfer
{
    Q_DECLARE_TR_FUNCTIONS(DavClient)

public:
    Transfer(DavClient &client, const QList<DavRequest> &requests, QList<DavReply> &replies, int inFlight)
        : m_client(client), m_requests(requests), m_replies(replies), m_inFlight(inFlight)
    {
    }

    [[nodiscard]] MaybeDavError run();

private:
    // The state of one answer in flight, keyed by its reply in m_running. A redirect starts a new
    // entry with the same index and hops + 1.
    struct Running {
        qsizetype index = 0;
        int hops = 0;
        // The answer read so far, at most one byte more than MaxAnswer, and cleared once that is
        // exceeded.
        QByteArray body;
        QStringList sslErrors;
        // Parented to the reply, so it is deleted with it.
        QTimer *deadline = nullptr;
        bool timedOut = false;
        bool tooLarge = false;
    };

    void pump();
    void launch(qsizetype index, const QUrl &url, int hops);
    void expire(QNetworkReply *answer);
    void noteSslErrors(QNetworkReply *answer, const QList<QSslError> &errors);
    void read(QNetworkReply *answer);
    void finished(QNetworkReply *answer);
    [[nodiscard]] MaybeDavError judge(QNetworkReply *answer, const Running &running, int status) const;
    // Answers true when the redirect was sent on; sets m_error when it may not be.
    [[nodiscard]] bool redirect(QNetworkReply *answer, const Running &running);
    void collect(QNetworkReply *answer, Running &running, int status);
    void abortAll();

    DavClient &m_client;
    const QList<DavRequest> &m_requests;
    QList<DavReply> &m_replies;
    // The most replies allowed to run at once.
    const int m_inFlight;
    QEventLoop m_loop;
    QHash<QNetworkReply *, Running> m_running;
    // The index of the next request to launch.
    qsizetype m_next = 0;
    // Requests whose answer was collected. The loop quits once this reaches the request count and
    // nothing runs.
    qsizetype m_done = 0;
    // The first error. Once it is set, nothing new is launched, and later answers are only cleaned
    // up.
    MaybeDavError m_error;
};

// Sizes the replies to one per request, so each answer lands at its request's index. A 50 ms timer
// polls the shared cancel flag and aborts everything running; the aborted replies then finish, and
// judge reports them as cancelled. The loop runs only when pump launched something, and pump
// itself quits it.
MaybeDavError DavClient::Transfer::run()
{
    m_replies = QList<DavReply>(m_requests.size());
    if (m_requests.isEmpty())
        return std::nullopt;
    QTimer cancelCheck;
    QObject::connect(&cancelCheck, &QTimer::timeout, &m_loop, [this] {
        if (m_client.m_cancel && m_client.m_cancel->load())
            abortAll();
    });
    cancelCheck.start(50);
    pump();
    if (!m_running.isEmpty())
        m_loop.exec();
    return m_error;
}

void DavClient::Transfer::pump()
{
    // Tops up the running requests to m_inFlight in request order. A refused URL records the error
    // and stops further launches, but requests already running still finish before the loop quits.
    while (!m_error && m_running.size() < m_inFlight && m_next < m_requests.size()) {
        const QUrl url = withoutUserInfo(m_requests.at(m_next).url);
        if (const MaybeDavError refused = m_client.allowed(url)) {
            m_error = refused;
            break;
        }
        launch(m_next++, url, 0);
    }
    if (m_running.isEmpty() && (m_error || m_done == m_requests.size()))
        m_loop.quit();
}

void DavClient::Transfer::launch(qsizetype index, const QUrl &url, int hops)
{
    const DavRequest &r = m_requests.at(index);
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeout);
    // Always asks the network, so no cached answer stands in for a PROPFIND or REPORT.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : r.headers)
        request.setRawHeader(name, value);
    // A request with a body is sent as UTF-8 XML unless it names its own Content-Type.
    if (!r.body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    // Every URL here passed allowed(): the account's own server. Over TLS Basic goes unasked,
    // saving a round trip; over plain http the password goes only where a challenge asks for
    // it, and in the scheme it names (answerChallenge).
    const DavClient::Account &account = m_client.m_account;
    if (!account.user.isEmpty() && !m_client.m_challenged && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setRawHeader("Authorization", "Basic " + (account.user + QLatin1Char(':') + account.password).toUtf8().toBase64());
    QNetworkReply *answer = m_client.m_manager.sendCustomRequest(request, r.method, r.body);
    answer->setReadBufferSize(ReadBuffer);
    // The entry is made right after sending and before the loop runs again, so every handler finds
    // its reply here.
    Running &running = m_running[answer];
    running.index = index;
    running.hops = hops;
    // The whole request, however slowly the server dribbles its answer.
    running.deadline = new QTimer(answer);
    running.deadline->setSingleShot(true);
    QObject::connect(running.deadline, &QTimer::timeout, answer, [this, answer] { expire(answer); });
    // The account's deadline in milliseconds, or DefaultDeadline when the account's value is zero
    // or less.
    running.deadline->start(account.deadline > 0 ? account.deadline : DefaultDeadline);
    QObject::connect(answer, &QNetworkReply::sslErrors, answer,
                     [this, answer](const QList<QSslError> &errors) { noteSslErrors(answer, errors); });
    QObject::connect(answer, &QNetworkReply::readyRead, answer, [this, answer] { read(answer); });
    // finished is tied to the loop object, which lives as long as the Transfer.
    QObject::connect(answer, &QNetworkReply::finished, &m_loop, [this, answer] { finished(answer); });
}

void DavClient::Transfer::expire(QNetworkReply *answer)
{
    // Only a reply that is still running is aborted. The abort makes Qt finish the reply, and
    // judge then turns timedOut into an Unreachable error.
    if (const auto it = m_running.find(answer); it != m_running.end()) {
        it->timedOut = true;
        answer->abort();
    }
}

void DavClient::Transfer::noteSslErrors(QNetworkReply *answer, const QList<QSslError> &errors)
{
    // Keeps the error texts, so that judge can tell an untrusted certificate from a peer that sent
    // no certificate at all.
    if (const auto it = m_running.find(answer); it != m_running.end()) {
        for (const QSslError &e : errors)
            it->sslErrors.append(e.errorString());
    }
}

void DavClient::Transfer::read(QNetworkReply *answer)
{
    const auto it = m_running.find(answer);
    if (it == m_running.end() || it->tooLarge)
        return;
    // Asks for at most one byte past MaxAnswer, so going over the bound is noticed without keeping
    // more. With a MaxAnswer of 10 and 8 bytes held, it asks for 3; if all 3 come, 11 > 10, so the
    // body is dropped, flagged and the reply aborted, and later readyRead calls do nothing.
    it->body += answer->read(MaxAnswer + 1 - it->body.size());
    if (it->body.size() > MaxAnswer) {
        it->tooLarge = true;
        it->body.clear();
        answer->abort();
    }
}

void DavClient::Transfer::finished(QNetworkReply *answer)
{
    const auto it = m_running.find(answer);
    if (it == m_running.end())
        return;
    // Drains what Qt still holds before judging the reply.
    read(answer);
    // The entry is copied out before erase, so a late signal for this reply finds nothing.
    Running running = *it;
    m_running.erase(it);
    running.deadline->stop();
    answer->deleteLater();
    if (!m_error) {
        const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (MaybeDavError error = judge(answer, running, status))
            m_error = error;
        else if (status >= 300 && status < 400 && status != 304 && !running.tooLarge) {
            if (redirect(answer, running))
                return;
        } else
            collect(answer, running, status);
    }
    pump();
}

// Checks in order: cancellation first, so that aborts from abortAll read as cancelled; then the
// deadline; then TLS; then 401; then status 0, an answer that carries no HTTP status. A reply that
// was cut for size passes even with status 0. Every other status, 4xx and 5xx included, is no
// error here and reaches the caller in the DavReply.
MaybeDavError DavClient::Transfer::judge(QNetworkReply *answer, const Running &running, int status) const
{
    const QUrl url = answer->url();
    if (m_client.m_cancel && m_client.m_cancel->load())
        return DavError{DavError::Cancelled, tr("cancelled")};
    if (running.timedOut)
        return DavError{DavError::Unreachable, tr("%1: the server timed out: no whole answer within %2 seconds")
                                                   .arg(url.toDisplayString())
                                                   .arg((m_client.m_account.deadline > 0 ? m_client.m_account.deadline : DefaultDeadline) / 1000)};
    if (answer->error() == QNetworkReply::SslHandshakeFailedError && running.sslErrors.isEmpty())
        // No certificate came to judge: the other end does not speak TLS at this address.
        return DavError{DavError::Unreachable, tr("%1: the server does not speak TLS (https) at this address; it may "
                                                   "serve plain http there (%2)").arg(url.host(), answer->errorString())};
    if (answer->error() == QNetworkReply::SslHandshakeFailedError || !running.sslErrors.isEmpty())
        return DavError{DavError::Certificate, tr("%1: the server's certificate is not trusted (%2); nothing was sent")
                                                   .arg(url.host(), running.sslErrors.isEmpty() ? answer->errorString()
                                                                                                : running.sslErrors.join(QLatin1String("; ")))};
    if (status == 401)
        return DavError{DavError::Login, tr("%1: the server refused the login of \"%2\" (401)").arg(url.host(), m_client.m_account.user)};
    if (status == 0 && !running.tooLarge)
        return DavError{DavError::Unreachable, tr("%1: %2").arg(url.toDisplayString(), answer->errorString())};
    return std::nullopt;
}

// Any refusal sets m_error and returns false. finished then calls pump, which launches nothing
// more.
bool DavClient::Transfer::redirect(QNetworkReply *answer, const Running &running)
{
    const QUrl url = answer->url();
    // Qt reads a relative Location as none; it names a place on the same server.
    const QByteArray location = answer->rawHeader("Location").trimmed();
    const QUrl target = withoutUserInfo(url.resolved(QUrl::fromEncoded(location)));
    // An empty or unusable Location is reported the same way as a hop count that has reached
    // MaxRedirects, so at most five redirects are followed.
    if (location.isEmpty() || !target.isValid() || running.hops >= MaxRedirects) {
        m_error = DavError{DavError::Unreachable, tr("%1: too many redirects").arg(url.toDisplayString())};
        return false;
    }
    if (!DavClient::sameOriginOf(target, url)) {
        m_error = DavError{DavError::Refused, tr("%1: redirected to another server or scheme (%2); not followed")
                                                  .arg(url.toDisplayString(), target.toDisplayString())};
        return false;
    }
    // allowed() also applies the scope and the plain-http rule to the target.
    if (const MaybeDavError refused = m_client.allowed(target)) {
        m_error = refused;
        return false;
    }
    launch(running.index, target, running.hops + 1);
    return true;
}

void DavClient::Transfer::collect(QNetworkReply *answer, Running &running, int status)
{
    // Fills the slot of the original request, so the answer to a redirected request lands where
    // the caller put the request. reply.url is the final URL after redirects.
    DavReply &reply = m_replies[running.index];
    reply.status = status;
    reply.body = std::move(running.body);
    reply.tooLarge = running.tooLarge;
    reply.etag = QString::fromUtf8(answer->rawHeader("ETag")).trimmed();
    reply.url = answer->url();
    ++m_done;
    // m_count counts every collected answer over the client's life, and its running total is
    // passed to m_hook.
    ++m_client.m_count;
    if (m_client.m_hook)
        m_client.m_hook(m_client.m_count);
}

void DavClient::Transfer::abortAll()
{
    // The keys are copied first, so that finished, erasing entries, does not disturb the walk.
    const QList<QNetworkReply *> answers = m_running.keys();
    for (QNetworkReply *answer : answers)
        answer->abort();
}

DavClient::DavClient(Account account)
    : m_account(std::move(account))
{
    // A password in the address is never sent: Qt would answer a login challenge with it by
    // itself, and to wherever the address points.
    m_account.url = withoutUserInfo(m_account.url);
    // Redirects are followed here, only within the same server.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A challenge (Basic or Digest) gets its answer from Qt, once per request, and only from
    // the account's own server.
    QObject::connect(&m_manager, &QNetworkAccessManager::authenticationRequired, &m_manager,
                     [this](QNetworkReply *reply, QAuthenticator *authenticator) { answerChallenge(reply, authenticator); });
}

// Once per request, and only for the account's own server: a second challenge of the same
// request means the login was refused.
void DavClient::answerChallenge(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Nothing is answered without a user name or off the account's origin. The reply property
    // marks a reply that was already answered once; when its next challenge goes unanswered, the
    // request ends and judge reports the 401.
    if (m_account.user.isEmpty() || !sameOrigin(reply->url()) || reply->property("tollimerAnswered").toBool())
        return;
    reply->setProperty("tollimerAnswered", true);
    // Qt answers the server's further challenges itself now; a Basic header of ours would
    // stand in the way of a Digest answer.
    m_challenged = true;
    authenticator->setUser(m_account.user);
    authenticator->setPassword(m_account.password);
}

DavClient::~DavClient() = default;

void DavClient::setScope(const QUrl &collection)
{
    // Once set, allowed() refuses any URL outside this collection. An empty URL leaves only the
    // server check.
    m_scope = withoutUserInfo(collection);
}

QUrl DavClient::withoutUserInfo(QUrl url)
{
    url.setUserInfo(QString());
    return url;
}

bool DavClient::sameOriginOf(const QUrl &a, const QUrl &b)
{
    return ::sameOrigin(a, b);
}

std::optional<QString> DavClient::normalPath(const QUrl &base, const QString &href)
{
    // A card's href names a resource, never a query or a fragment: a raw '?' or '#' is a
    // character of its name, as servers that write hrefs unencoded mean it.
    QString spelled = href.trimmed();
    spelled.replace(QLatin1Char('?'), QLatin1String("%3F")).replace(QLatin1Char('#'), QLatin1String("%23"));
    const QUrl url = base.resolved(QUrl(spelled, QUrl::TolerantMode));
    if (!url.isValid() || !::sameOrigin(url, base))
        return std::nullopt;
    return canonical(url.path(QUrl::FullyEncoded).toLatin1());
}

bool DavClient::inside(const QUrl &collection, const QString &path)
{
    // True only for paths strictly below the collection. For '/ab/', '/ab/x.vcf' is inside, while
    // '/ab/' itself and '/abc/x' are not.
    const QString prefix = collectionPath(collection);
    return path.startsWith(prefix) && path.size() > prefix.size();
}

QString DavClient::describe(const DavReply &reply)
{
    QString text = QString::number(reply.status);
    // Adds up to the first 200 bytes of the body, with its whitespace collapsed, unless the body
    // starts with '<' as markup does.
    const QString body = QString::fromUtf8(reply.body.left(200)).simplified();
    if (!body.isEmpty() && !body.startsWith(QLatin1Char('<')))
        text += QLatin1String(" (") + body + QLatin1Char(')');
    return text;
}

bool DavClient::sameOrigin(const QUrl &url) const
{
    return ::sameOrigin(url, m_account.url);
}

// Checks in order: the scheme, the account's origin, the scope, then encryption. Within a scope,
// the collection itself, with or without its slash, is allowed, as is anything inside it. Plain
// http passes only to a loopback host or when the account allows it.
MaybeDavError DavClient::allowed(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return DavError{DavError::Refused, tr("%1: only http and https addresses can be synchronized").arg(url.toDisplayString())};
    if (!sameOrigin(url))
        return DavError{DavError::Refused, tr("%1: not on the account's server %2; nothing was sent there")
                                               .arg(url.toDisplayString(), m_account.url.adjusted(QUrl::RemovePath).toDisplayString())};
    if (!m_scope.isEmpty()) {
        // The URL's fully encoded text is treated as an href and resolved against the scope, so it
        // is compared in the same canonical form.
        const std::optional<QString> path = normalPath(m_scope, url.toString(QUrl::FullyEncoded));
        if (!path || (*path + QLatin1Char('/') != collectionPath(m_scope) && *path != collectionPath(m_scope) && !inside(m_scope, *path)))
            return DavError{DavError::Refused, tr("%1: outside the address book %2; nothing was sent there")
                                                   .arg(url.toDisplayString(), m_scope.toDisplayString())};
    }
    if (scheme == QLatin1String("https") || loopback(url.host()) || m_account.insecureHttp)
        return std::nullopt;
    return DavError{DavError::Refused,
                    tr("%1: plain http to another machine would send the password and the contacts unencrypted; "
                       "use https, or allow it for this server").arg(url.host()),
                    DavError::AllowPlainHttp};
}

MaybeDavError DavClient::send(const DavRequest &request, DavReply &reply)
{
    QList<DavReply> replies;
    // One request through a transfer with a single slot. reply is left untouched on error.
    const MaybeDavError error = sendAll({request}, replies, 1);
    if (!error)
        reply = replies.first();
    return error;
}

MaybeDavError DavClient::sendAll(const QList<DavRequest> &requests, QList<DavReply> &replies, int inFlight)
{
    // A new Transfer for each call. It replaces replies with one entry per request.
    Transfer transfer(*this, requests, replies, inFlight);
    return transfer.run();
}

MaybeDavError DavClient::multistatus(const DavReply &reply, DavXml::Multistatus &result) const
{
    // An answer cut for size is refused before its status is looked at. Only 207 is then accepted;
    // the size is shown in whole MB, MaxAnswer shifted right by 20.
    if (reply.tooLarge)
        return DavError{DavError::Unreachable, tr("%1: the server's answer is larger than %2 MB; not read")
                                                   .arg(reply.url.toDisplayString()).arg(MaxAnswer >> 20)};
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
    // The depth goes into the Depth header as a decimal number.
    if (MaybeDavError error = send({"PROPFIND", url, DavXml::propfind(properties), {{"Depth", QByteArray::number(depth)}}}, reply))
        return error;
    return multistatus(reply, result);
}

MaybeDavError DavClient::discover(QList<AddressBook> &books)
{
    const QUrl url = withSlash(m_account.url);
    MaybeDavError error = discoverAt(url, books);
    // Tries the account's URL with a slash first. Only an Unreachable failure there leads on to
    // the well-known entry, and not when the URL already is that entry.
    if (error && error->kind != DavError::Unreachable)
        return error;
    if (!error || url.path() == QLatin1String("/.well-known/carddav/"))
        return error;
    // The address names no principal, or refuses PROPFIND (405 behind some web servers): the
    // server's well-known entry leads to it.
    const MaybeDavError known = discoverAt(url.resolved(QUrl(QStringLiteral("/.well-known/carddav"))), books);
    // The second try wins when it succeeds or fails in some other way than Unreachable. Otherwise
    // the first error is kept.
    if (!known || known->kind != DavError::Unreachable)
        return known;
    return error;
}

// The address books found from `url`: the URL itself when it is one, else through the
// principal and the address-book home the server names, on the account's server only.
MaybeDavError DavClient::discoverAt(const QUrl &url, QList<AddressBook> &books)
{
    const QList<QByteArray> kinds = {"d:resourcetype", "d:displayname", "d:current-user-principal", "c:addressbook-home-set"};
    DavReply reply;
    if (MaybeDavError error = send({"PROPFIND", url, DavXml::propfind(kinds), {{"Depth", "0"}}}, reply))
        return error;
    DavXml::Multistatus here;
    if (MaybeDavError error = multistatus(reply, here))
        return error;
    const QUrl base = reply.url; // after redirects
    // value(0) yields an empty Response when the answer lists nothing, so an empty answer falls
    // through to 'no address books'.
    const DavXml::Response self = here.responses.value(0);
    // The URL is itself an address book: it is returned alone, under its URL after redirects.
    if (self.addressBook) {
        books = {{withSlash(base), self.displayName}};
        return std::nullopt;
    }
    // Resolves an href the server names and checks only its origin. The scope is left to allowed()
    // when the request is sent.
    const auto onServer = [&](const QUrl &from, const QString &href, QUrl &target) -> MaybeDavError {
        target = withoutUserInfo(from.resolved(QUrl(href, QUrl::TolerantMode)));
        if (!sameOrigin(target))
            return DavError{DavError::Refused, tr("%1: the server names %2, on another server; not followed")
                                                   .arg(base.toDisplayString(), withoutUserInfo(target).toDisplayString())};
        return std::nullopt;
    };
    QString home = self.home;
    QUrl homeBase = base;
    // Without a home in the first answer, the principal is asked for one. That answer's URL
    // becomes the base for resolving the home href.
    if (home.isEmpty() && !self.principal.isEmpty()) {
        QUrl principal;
        if (MaybeDavError error = onServer(base, self.principal, principal))
            return error;
        DavReply found;
        if (MaybeDavError error = send({"PROPFIND", principal, DavXml::propfind({"c:addressbook-home-set"}), {{"Depth", "0"}}}, found))
            return error;
        DavXml::Multistatus result;
        if (MaybeDavError error = multistatus(found, result))
            return error;
        home = result.responses.value(0).home;
        homeBase = found.url;
    }
    if (home.isEmpty())
        return DavError{DavError::Unreachable, tr("%1: no address books found there").arg(url.toDisplayString())};
    QUrl homeUrl;
    if (MaybeDavError error = onServer(homeBase, home, homeUrl))
        return error;
    homeUrl = withSlash(homeUrl);
    DavXml::Multistatus listing;
    if (MaybeDavError error = propfind(homeUrl, 1, {"d:resourcetype", "d:displayname"}, listing))
        return error;
    books.clear();
    // Only what lies in this user's home: the server names nothing else as theirs.
    for (const DavXml::Response &r : std::as_const(listing.responses)) {
        const std::optional<QString> path = normalPath(homeUrl, r.href);
        // inside() excludes the home itself, so only address books strictly below it are listed.
        if (r.addressBook && path && inside(homeUrl, *path)) {
            QUrl book = homeUrl;
            book.setPath(*path, QUrl::TolerantMode);
            books.append({withSlash(book), r.displayName});
        }
    }
    return std::nullopt;
}

MaybeDavError DavClient::list(const QUrl &collection, const QString &token, Listing &listing)
{
    // An empty token asks for the whole collection, and listing.whole records that.
    listing = {};
    DavReply reply;
    if (MaybeDavError error = send({"REPORT", collection, DavXml::syncCollection(token), {{"Depth", "1"}}}, reply))
        return error;
    // A token the server no longer knows: list everything again.
    if (!token.isEmpty() && (reply.status == 403 || reply.status == 409 || reply.status == 412 || reply.status == 400))
        return list(collection, QString(), listing);
    DavXml::Multistatus result;
    // An answer cut for size also goes to multistatus, which turns it into an error.
    if (reply.status == 207 || reply.tooLarge) {
        if (MaybeDavError error = multistatus(reply, result))
            return error;
        listing.whole = token.isEmpty();
        listing.token = result.syncToken;
    } else if (reply.status >= 500 && reply.status != 501) {
        return DavError{DavError::Unreachable, tr("%1: the server answered %2").arg(collection.toDisplayString(), describe(reply))};
    } else {
        // No sync tokens here: the ETags of the whole collection.
        if (MaybeDavError error = propfind(collection, 1, {"d:resourcetype", "d:getetag"}, result))
            return error;
        listing.whole = true;
    }
    for (const DavXml::Response &r : std::as_const(result.responses)) {
        const std::optional<QString> path = normalPath(collection, r.href);
        // Skips the collection itself, subcollections and any path ending in '/'. Hrefs that
        // cannot be resolved, or that fall outside the collection, go to outside as written.
        if (path && (*path + QLatin1Char('/') == collectionPath(collection) || path->endsWith(QLatin1Char('/')) || r.collection))
            continue;
        if (!path || !inside(collection, *path))
            listing.outside.append(r.href);
        else if (r.status == 404)
            listing.removed.append(*path);
        else
            listing.cards.append({*path, r.etag});
        // Remembers escaped hrefs, so that fetchBatches does not take a later 404 for them as the
        // card being gone.
        if (path && r.status != 404 && hasEscape(r.href))
            m_ambiguous.insert(*path);
    }
    return std::nullopt;
}

MaybeDavError DavClient::fetch(const QUrl &collection, const QStringList &hrefs, Fetched &fetched)
{
    QList<QStringList> batches;
    // Splits the hrefs into batches of MultigetBatch: 250 hrefs give 100, 100 and 50.
    for (qsizetype i = 0; i < hrefs.size(); i += MultigetBatch)
        batches.append(hrefs.mid(i, MultigetBatch));
    return fetchBatches(collection, batches, fetched);
}

// A batch whose answer is too long is asked for again in halves, down to the one card that
// is too long, which is left out.
MaybeDavError DavClient::fetchBatches(const QUrl &collection, QList<QStringList> batches, Fetched &fetched)
{
    while (!batches.isEmpty()) {
        QList<DavRequest> requests;
        for (const QStringList &batch : std::as_const(batches))
            requests.append({"REPORT", collection, DavXml::multiget(batch), {{"Depth", "1"}}});
        QList<DavReply> replies;
        // Each round sends all its batches, two at a time.
        if (MaybeDavError error = sendAll(requests, replies, 2))
            return error;
        QList<QStringList> again;
        for (qsizetype n = 0; n < replies.size(); ++n) {
            const DavReply &reply = replies.at(n);
            const QStringList &batch = batches.at(n);
            // A batch cut for size is split for the next round: 5 hrefs become 2 and 3.
            if (reply.tooLarge && batch.size() > 1) {
                again.append(batch.first(batch.size() / 2));
                again.append(batch.mid(batch.size() / 2));
                continue;
            }
            // A single card that is too long is reported by its href as asked for, not normalised.
            if (reply.tooLarge) {
                fetched.tooLarge.append(batch.first());
                continue;
            }
            DavXml::Multistatus result;
            if (MaybeDavError error = multistatus(reply, result))
                return error;
            for (const DavXml::Response &r : std::as_const(result.responses)) {
                const std::optional<QString> path = normalPath(collection, r.href);
                // Responses for paths outside the collection are ignored.
                if (!path || !inside(collection, *path))
                    continue;
                if (r.status == 404) {
                    // A server that writes its listing unencoded and reads our hrefs encoded
                    // cannot find a name with a '%' in it: that card is not received, not gone.
                    if (!m_ambiguous.contains(*path))
                        fetched.gone.append(*path);
                } else if (r.addressData.size() > MaxCard)
                    fetched.tooLarge.append(*path);
                else if ((r.status == 0 || r.status / 100 == 2) && !r.addressData.isEmpty())
                    fetched.cards.append({*path, r.etag, r.addressData});
            }
        }
        // Rounds go on until no halves remain.
        batches = again;
    }
    return std::nullopt;
}
