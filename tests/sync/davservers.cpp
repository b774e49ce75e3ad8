/*
 * Starts real Radicale or Xandikos CardDAV servers as child processes on a local port for the sync
 * tests, and gives a second client, OtherDevice, that reads and writes cards over plain HTTP with
 * QNetworkAccessManager. DavServer picks its port once and keeps its data in its own
 * QTemporaryDir, so stop() followed by start() brings the same server back with the same cards at
 * the same URL. OtherDevice keeps a reference to its DavServer and asks it for the root, the
 * collection and the credentials on every request, so the server must outlive the device. The free
 * functions at the end run the sync runner or the tool as child processes and collect their exit
 * status and all their output.
 */
#include "davservers.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QXmlStreamReader>

namespace {

// Listening on port 0 lets the system pick an unused port; the probe closes when it goes out of
// scope, leaving the number for the server to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// True once something listens on the port; each attempt waits at most 200 ms.
bool accepting(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

} // namespace

DavServer::DavServer(Kind kind)
    : m_kind(kind)
{
    // Standard output and standard error share one buffer, so log() returns both interleaved.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

DavServer::~DavServer()
{
    stop();
}

QUrl DavServer::root() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QUrl DavServer::collection() const
{
    return root().resolved(QUrl(m_kind == Radicale ? QStringLiteral("/anna/contacts/") : QStringLiteral("/user/contacts/addressbook/")));
}

QString DavServer::log() const
{
    // readAll consumes the buffer, so a second call returns only output written since the first.
    return QString::fromUtf8(const_cast<QProcess &>(m_process).readAll());
}

bool DavServer::start()
{
    // The port is kept after the first start, so a restarted server answers at the same root and
    // collection URLs.
    if (m_port == 0)
        m_port = freePort();
    const QString folder = m_dir.filePath(QStringLiteral("data"));
    // A server killed in the middle of a write leaves its locks behind (Xandikos's git
    // repositories answer 500 until they go); cleared as its administrator would.
    for (QDirIterator it(folder, {QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        QFile::remove(it.next());
    if (m_kind == Radicale) {
        // Radicale gets a plain-text password file for user() and password(), and a config naming
        // the port, that file and the data folder; Xandikos runs without authentication, matching
        // its empty user().
        QFile users(m_dir.filePath(QStringLiteral("users")));
        if (!users.open(QIODevice::WriteOnly) || users.write("anna:secret\n") < 0)
            return false;
        users.close();
        QFile config(m_dir.filePath(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n[auth]\ntype = htpasswd\nhtpasswd_filename = %2\n"
                                    "htpasswd_encryption = plain\n[storage]\nfilesystem_folder = %3\n[logging]\nlevel = warning\n")
                         .arg(m_port).arg(users.fileName(), folder).toUtf8());
        config.close();
        m_process.start(QStringLiteral("radicale"), {QStringLiteral("--config"), config.fileName()});
    } else {
        m_process.start(QStringLiteral("xandikos"), {QStringLiteral("--defaults"), QStringLiteral("-d"), folder,
                                                     QStringLiteral("-p"), QString::number(m_port),
                                                     QStringLiteral("-l"), QStringLiteral("127.0.0.1")});
    }
    if (!m_process.waitForStarted())
        return false;
    // Waits up to 100 rounds of a 200 ms connect plus a 100 ms sleep, about 30 seconds, and gives
    // up at once if the process has exited.
    for (int i = 0; i < 100 && !accepting(m_port); ++i) {
        if (m_process.state() != QProcess::Running)
            return false;
        QThread::msleep(100);
    }
    // Radicale starts without the address book, so it is made with MKCOL on the first start and
    // must answer 201 Created; on a restart the folder is already there and this is skipped.
    if (m_kind == Radicale && !QDir(folder + QStringLiteral("/collection-root/anna/contacts")).exists()) {
        OtherDevice device(*this);
        const int status = device.request("MKCOL", collection(),
            R"(<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop>)"
            R"(<resourcetype><collection/><C:addressbook/></resourcetype><displayname>Contacts</displayname>)"
            R"(</prop></set></mkcol>)", {{"Content-Type", "application/xml"}}).status;
        return status == 201;
    }
    // False here when the wait above ran out without the port ever accepting.
    return accepting(m_port);
}

void DavServer::stop()
{
    // The destructor calls this, so a second call or a server that never started does nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

OtherDevice::OtherDevice(const DavServer &server)
    : m_server(server)
{
}

OtherDevice::Answer OtherDevice::request(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                         const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Basic authentication only when the server has a user, i.e. Radicale.
    if (!m_server.user().isEmpty())
        request.setRawHeader("Authorization", "Basic " + (m_server.user() + QLatin1Char(':') + m_server.password()).toUtf8().toBase64());
    QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local event loop until the reply finishes, so every request is synchronous for
    // the caller.
    loop.exec();
    // Status is 0 when no HTTP answer came, e.g. connection refused; etag is empty when the answer
    // carries no ETag header.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->rawHeader("ETag")};
    reply->deleteLater();
    return answer;
}

QMap<QString, QByteArray> OtherDevice::cards(const QUrl &collection)
{
    // A Depth 1 PROPFIND lists the collection and its members; an empty URL means the server's own
    // collection.
    const Answer listing = request("PROPFIND", collection.isEmpty() ? m_server.collection() : collection,
                                   R"(<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop></propfind>)",
                                   {{"Depth", "1"}, {"Content-Type", "application/xml"}});
    QMap<QString, QByteArray> cards;
    QXmlStreamReader xml(listing.body);
    while (!xml.atEnd()) {
        // name() compares the local name only, so any namespace prefix on href matches; a body
        // that is not a multistatus yields an empty map.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("href")) {
            const QString href = xml.readElementText();
            // Hrefs ending in '/' are collections, the listed collection itself included; each
            // other is fetched by GET and keyed by the href as the server spelled it.
            if (!href.endsWith(QLatin1Char('/')))
                cards.insert(href, request("GET", m_server.root().resolved(QUrl(href))).body);
        }
    }
    return cards;
}

QByteArray OtherDevice::etag(const QString &href)
{
    // Fetches the whole card only to read its ETag header.
    return request("GET", m_server.root().resolved(QUrl(href))).etag;
}

int OtherDevice::put(const QString &name, const QByteArray &text, const QByteArray &ifMatch)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "text/vcard; charset=utf-8"}};
    if (!ifMatch.isEmpty())
        headers.append({"If-Match", ifMatch});
    // A name starting with '/' is a server path used as is; otherwise "bob" becomes bob.vcf inside
    // the collection.
    const QUrl url = name.startsWith(QLatin1Char('/')) ? m_server.root().resolved(QUrl(name))
                                                       : m_server.collection().resolved(QUrl(name + QLatin1String(".vcf")));
    return request("PUT", url, text, headers).status;
}

int OtherDevice::remove(const QString &href)
{
    return request("DELETE", m_server.root().resolved(QUrl(href))).status;
}

QStringList OtherDevice::names()
{
    QStringList names;
    // Captures the last and first components of the N line, with or without parameters:
    // "N:Smith;Anna;;;" and "N;CHARSET=UTF-8:Smith;Anna" both give "Smith, Anna"; "N:Smith" alone
    // has no ';' and gives "?".
    static const QRegularExpression n(QStringLiteral("(?m)^N[;:](?:[^:\\r\\n]*:)?([^;\\r\\n]*);([^;\\r\\n]*)"));
    for (const QByteArray &text : cards()) {
        const QRegularExpressionMatch match = n.match(QString::fromUtf8(text));
        names.append(match.hasMatch() ? match.captured(1) + QLatin1String(", ") + match.captured(2) : QStringLiteral("?"));
    }
    names.sort();
    return names;
}

QPair<QString, QByteArray> OtherDevice::find(const QByteArray &needle)
{
    const QMap<QString, QByteArray> all = cards();
    // QMap iterates in href order, so the first match by href wins; an empty pair when none
    // matches.
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value().contains(needle))
            return {it.key(), it.value()};
    }
    return {};
}

QByteArray card(const QByteArray &lines)
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines;
    // The second replace undoes the doubling of lines already ending in CR LF, so "A\r\n" and
    // "A\n" both end as "A\r\n".
    text.replace("\n", "\r\n");
    text.replace("\r\r\n", "\r\n");
    if (!text.endsWith("\r\n"))
        text += "\r\n";
    return text + "END:VCARD\r\n";
}

RunnerRun runSyncRunner(const QString &runner, const DavServer &server, const QString &book, const QStringList &extra)
{
    QProcess process;
    // The runner takes the book and the collection URL as its first two arguments, then its
    // options.
    QStringList arguments{book, server.collection().toString()};
    if (!server.user().isEmpty())
        arguments << QStringLiteral("--user") << server.user() << QStringLiteral("--password") << server.password();
    process.start(runner, arguments + extra);
    // 300000 ms is 5 minutes; -2 on timeout, -1 when the runner crashed, else its exit code.
    if (!process.waitForFinished(300000))
        return {-2, QStringLiteral("the sync did not finish within 5 minutes")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

RunnerRun runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool reads the password from this variable, the same value DavServer::password()
    // answers; 120000 ms below is 2 minutes.
    environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), QStringLiteral("secret"));
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(120000))
        return {-2, QStringLiteral("the tool did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

RunnerRun syncByTool(const QString &tool, const DavServer &server, const QString &book, const QStringList &extra)
{
    QStringList arguments{QStringLiteral("sync"), book};
    // Address and user are passed only while no file named after the book plus "-sync" exists; the
    // password always comes from the environment.
    if (!QFile::exists(book + QLatin1String("-sync"))) {
        arguments.append(server.collection().toString());
        if (!server.user().isEmpty())
            arguments << QStringLiteral("--user") << server.user();
    }
    return runTool(tool, arguments + extra);
}
