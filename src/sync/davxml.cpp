/*
 * Reads WebDAV multistatus answers into Multistatus and Response records, and builds the XML
 * bodies of PROPFIND, sync-collection and addressbook-multiget requests. parse walks multistatus,
 * response, propstat and prop with one QXmlStreamReader. Each level goes to a helper that reads
 * its element through to the end tag, so the caller's loop goes on after it. A propstat's
 * properties reach its response only when that propstat's status is 2xx. Text that may nest is
 * read by textOf, which uses no recursion and stops at a depth limit.
 */
#include "davxml.h"

#include <QCoreApplication>
#include <QUrl>
#include <QXmlStreamReader>

namespace DavXml {

namespace {

const QString Dav = QStringLiteral("DAV:");
const QString CardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");

// Deeper than any answer a server means: a hostile one nests elements to exhaust the stack.
constexpr int MaxTextDepth = 64;

// The text of the element the reader stands on, its children's included, read without
// recursion and to a depth limit.
QString textOf(QXmlStreamReader &xml)
{
    QString text;
    // Starts at 1 because the reader already stands on the element's start tag; its matching end
    // tag brings depth to 0. For <a>x<b>y</b></a> depth goes 1, 2, 1, 0 and the text is "xy".
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxTextDepth) {
                // The raised error makes hasError true, so parse's closing loop stops and parse
                // fails with this message.
                xml.raiseError(QCoreApplication::translate("DavXml", "elements nested more than %1 deep").arg(MaxTextDepth));
                return {};
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// Reads the <href> children of the element the reader stands on; answers the first.
QString innerHref(QXmlStreamReader &xml)
{
    QString href;
    while (xml.readNextStartElement()) {
        // Only the first DAV href is kept; others are skipped. If the first one's text is empty, a
        // later one can still be taken.
        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("href") && href.isEmpty())
            href = textOf(xml).trimmed();
        else
            xml.skipCurrentElement();
    }
    return href;
}

void readProp(QXmlStreamReader &xml, Response &props)
{
    while (xml.readNextStartElement()) {
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns == Dav && name == QLatin1String("getetag")) {
            props.etag = xml.readElementText().trimmed();
        } else if (ns == CardDav && name == QLatin1String("address-data")) {
            props.addressData = xml.readElementText().toUtf8();
        } else if (ns == Dav && name == QLatin1String("displayname")) {
            props.displayName = textOf(xml).trimmed();
        } else if (ns == Dav && name == QLatin1String("resourcetype")) {
            // The resourcetype children are markers; each one is skipped after the test so that
            // the reader moves past its end tag.
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("collection"))
                    props.collection = true;
                if (xml.namespaceUri() == CardDav && xml.name() == QLatin1String("addressbook"))
                    props.addressBook = true;
                xml.skipCurrentElement();
            }
        } else if (ns == Dav && name == QLatin1String("current-user-principal")) {
            props.principal = innerHref(xml);
        } else if (ns == CardDav && name == QLatin1String("addressbook-home-set")) {
            props.home = innerHref(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
}

void readPropstat(QXmlStreamReader &xml, Response &response)
{
    // Collected apart from the response so that a propstat whose status is not 2xx leaves the
    // response untouched.
    Response props;
    // A propstat without a status element counts as 200.
    int status = 200;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("prop"))
            readProp(xml, props);
        else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("status"))
            status = statusCode(xml.readElementText());
        else
            xml.skipCurrentElement();
    }
    // A property the server has not (404) is no property.
    if (status / 100 != 2)
        return;
    // A non-empty value from a later propstat replaces an earlier one. The flags are OR-ed, so no
    // later propstat can clear them.
    if (!props.etag.isEmpty())
        response.etag = props.etag;
    if (!props.addressData.isEmpty())
        response.addressData = props.addressData;
    if (!props.displayName.isEmpty())
        response.displayName = props.displayName;
    response.collection = response.collection || props.collection;
    response.addressBook = response.addressBook || props.addressBook;
    if (!props.principal.isEmpty())
        response.principal = props.principal;
    if (!props.home.isEmpty())
        response.home = props.home;
}

QByteArray escaped(const QString &text)
{
    // toHtmlEscaped turns <, >, & and " into entities, so the text stays character data inside its
    // element.
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

int statusCode(QStringView line)
{
    // "HTTP/1.1 404 Not Found" splits into four parts and gives 404. A line with fewer than two
    // parts gives 0, as does a second part that is not a number, since toInt returns 0 on failure.
    const QList<QStringView> parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

bool parse(QByteArrayView bytes, Multistatus &result, QString &error)
{
    QXmlStreamReader xml(bytes.toByteArray());
    bool seen = false;
    // Only the first top-level element is looked at; if it is not DAV multistatus, seen stays
    // false.
    if (xml.readNextStartElement()) {
        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("multistatus")) {
            seen = true;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("response")) {
                    Response response;
                    while (xml.readNextStartElement()) {
                        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("href"))
                            response.href = xml.readElementText().trimmed();
                        else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("propstat"))
                            readPropstat(xml, response);
                        else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("status"))
                            response.status = statusCode(xml.readElementText());
                        else
                            xml.skipCurrentElement();
                    }
                    // Appended even without an href or status.
                    result.responses.append(response);
                } else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("sync-token")) {
                    result.syncToken = xml.readElementText().trimmed();
                } else {
                    xml.skipCurrentElement();
                }
            }
        }
    }
    // Reads the rest of the document so that a well-formedness error after the multistatus still
    // shows. Errors are checked before seen, so broken XML reports its line rather than a missing
    // multistatus.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        error = QCoreApplication::translate("DavXml", "the server's answer is not well-formed XML (line %1: %2)")
                    .arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (!seen) {
        error = QCoreApplication::translate("DavXml", "the server's answer is no WebDAV multistatus");
        return false;
    }
    return true;
}

QByteArray propfind(const QList<QByteArray> &properties)
{
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                      R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:prop>)";
    // Each name goes in raw and must use a prefix the root declares: "d:getetag" becomes
    // <d:getetag/>.
    for (const QByteArray &property : properties)
        body += '<' + property + "/>";
    return body + "</d:prop></d:propfind>";
}

QByteArray syncCollection(const QString &token)
{
    // sync-level 1 asks only for the collection's direct members. The token is escaped, so any
    // characters in it stay text.
    return R"(<?xml version="1.0" encoding="utf-8"?><d:sync-collection xmlns:d="DAV:">)"
           "<d:sync-token>" + escaped(token) + "</d:sync-token><d:sync-level>1</d:sync-level>"
           "<d:prop><d:getetag/></d:prop></d:sync-collection>";
}

QByteArray multiget(const QStringList &hrefs)
{
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                      R"(<c:addressbook-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)"
                      "<d:prop><d:getetag/><c:address-data/></d:prop>";
    for (const QString &href : hrefs)
        body += "<d:href>" + escaped(href) + "</d:href>";
    return body + "</c:addressbook-multiget>";
}

} // namespace DavXml
