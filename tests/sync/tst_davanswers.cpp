// What the DAV client takes from a server's answers, without a network: the properties of a
// multistatus, and the one spelling of an href with whether it lies inside the address book.

#include "sync/davclient.h"
#include "sync/davxml.h"

#include <QtTest>

namespace {

// Wraps the propstats in a multistatus with a single response for /book/, prefixes d: for DAV and
// c: for CardDAV.
QByteArray multistatus(const QByteArray &propstats)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)"
           "<d:response><d:href>/book/</d:href>" + propstats + "</d:response></d:multistatus>";
}

QByteArray propstat(const QByteArray &props, const QByteArray &status)
{
    // The status element carries an HTTP/1.1 status line built from the given code and reason.
    return "<d:propstat><d:prop>" + props + "</d:prop><d:status>HTTP/1.1 " + status + "</d:status></d:propstat>";
}

} // namespace

// Feeds hand-written XML and hrefs to DavXml and DavClient, no server involved.
class TestDavAnswers : public QObject
{
    Q_OBJECT

private slots:
    void onlySuccessfulPropstatsCount_data();
    void onlySuccessfulPropstatsCount();
    void oneSpellingOfAnHref_data();
    void oneSpellingOfAnHref();
    void insideTheAddressBook_data();
    void insideTheAddressBook();
};

void TestDavAnswers::onlySuccessfulPropstatsCount_data()
{
    QTest::addColumn<QByteArray>("propstats");
    QTest::addColumn<bool>("addressBook");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("home");

    const QByteArray book = "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>";
    const QByteArray etag = "<d:getetag>\"7\"</d:getetag>";
    const QByteArray home = "<c:addressbook-home-set><d:href>/home/anna/</d:href></c:addressbook-home-set>";
    // The same type, ETag and home under each status: only 200 keeps them, and 300, 403, 404 and
    // 500 all drop every property.
    QTest::newRow("200") << propstat(book + etag + home, "200 OK") << true << "\"7\"" << "/home/anna/";
    QTest::newRow("404") << propstat(book + etag + home, "404 Not Found") << false << "" << "";
    QTest::newRow("403") << propstat(book + etag + home, "403 Forbidden") << false << "" << "";
    QTest::newRow("300") << propstat(book + etag + home, "300 Multiple Choices") << false << "" << "";
    QTest::newRow("500") << propstat(book + etag + home, "500 Internal Server Error") << false << "" << "";
    // Each propstat is judged on its own: a failed one loses only the properties inside it, not
    // those beside it under 200.
    QTest::newRow("the type under 404, the ETag under 200")
        << propstat(book, "404 Not Found") + propstat(etag, "200 OK") << false << "\"7\"" << "";
    QTest::newRow("the type under 200, the ETag under 404")
        << propstat(etag, "404 Not Found") + propstat(book, "200 OK") << true << "" << "";
}

// A property the server lists under a failed status is one it has not: an "addressbook" type
// under 404 is no address book.
void TestDavAnswers::onlySuccessfulPropstatsCount()
{
    QFETCH(QByteArray, propstats);
    QFETCH(bool, addressBook);
    QFETCH(QString, etag);
    QFETCH(QString, home);

    DavXml::Multistatus result;
    QString error;
    QVERIFY2(DavXml::parse(multistatus(propstats), result, error), qPrintable(error));
    QCOMPARE(result.responses.size(), 1);
    const DavXml::Response &response = result.responses.first();
    QCOMPARE(response.addressBook, addressBook);
    // collection equals addressBook in every row, as both come only from the resourcetype under a
    // 200.
    QCOMPARE(response.collection, addressBook);
    QCOMPARE(response.etag, etag);
    QCOMPARE(response.home, home);
}

void TestDavAnswers::oneSpellingOfAnHref_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("path"); // empty: on another server

    QTest::newRow("encoded") << "/book/a%20b%2Bc.vcf" << "/book/a%20b+c.vcf";
    QTest::newRow("as written") << "/book/a b+c.vcf" << "/book/a%20b+c.vcf";
    QTest::newRow("escapes in lower case") << "/book/a%c3%a9.vcf" << "/book/a%C3%A9.vcf";
    // '?', '#' and '%' are path characters here, so raw and escaped spellings end at the same %3F,
    // %23 and %25.
    QTest::newRow("raw '?'") << "/book/q?x.vcf" << "/book/q%3Fx.vcf";
    QTest::newRow("encoded '?'") << "/book/q%3fx.vcf" << "/book/q%3Fx.vcf";
    QTest::newRow("raw '#'") << "/book/h#x.vcf" << "/book/h%23x.vcf";
    QTest::newRow("encoded '#'") << "/book/h%23x.vcf" << "/book/h%23x.vcf";
    QTest::newRow("raw '%'") << "/book/50%.vcf" << "/book/50%25.vcf";
    QTest::newRow("encoded '%'") << "/book/50%25.vcf" << "/book/50%25.vcf";
    // An absolute URL on the same scheme, host and port keeps only its path.
    QTest::newRow("raw '?' in a URL") << "http://127.0.0.1:5232/book/q?x.vcf" << "/book/q%3Fx.vcf";
    // Relative hrefs resolve against the book and dot segments are removed.
    QTest::newRow("relative") << "x.vcf" << "/book/x.vcf";
    QTest::newRow("dot segments") << "/book/../other/x.vcf" << "/other/x.vcf";
    // A different port, host or scheme gives no path; value_or below turns that into the empty
    // string the row expects.
    QTest::newRow("another port") << "http://127.0.0.1:5233/book/x.vcf" << "";
    QTest::newRow("another host") << "//127.0.0.2:5232/book/x.vcf" << "";
    QTest::newRow("another scheme") << "https://127.0.0.1:5232/book/x.vcf" << "";
}

void TestDavAnswers::oneSpellingOfAnHref()
{
    QFETCH(QString, href);
    QFETCH(QString, path);

    const std::optional<QString> normal = DavClient::normalPath(QUrl(QStringLiteral("http://127.0.0.1:5232/book/")), href);
    QCOMPARE(normal.value_or(QString()), path);
}

void TestDavAnswers::insideTheAddressBook_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    // Only a path strictly below the collection is inside; the collection itself is not.
    QTest::newRow("a card") << "/contacts/a.vcf" << true;
    QTest::newRow("the collection itself") << "/contacts/" << false;
    QTest::newRow("the collection without its slash") << "/contacts" << false;
    // A sibling whose name starts with the collection's name is outside, with or without a slash
    // after the shared prefix.
    QTest::newRow("a sibling sharing the prefix") << "/contacts-work/a.vcf" << false;
    QTest::newRow("a sibling sharing the prefix, no slash") << "/contactsa.vcf" << false;
    QTest::newRow("the parent") << "/a.vcf" << false;
}

void TestDavAnswers::insideTheAddressBook()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);

    // The same answer is expected whether or not the collection URL ends in a slash.
    QCOMPARE(DavClient::inside(QUrl(QStringLiteral("http://127.0.0.1:5232/contacts")), path), inside);
    QCOMPARE(DavClient::inside(QUrl(QStringLiteral("http://127.0.0.1:5232/contacts/")), path), inside);
}

QTEST_GUILESS_MAIN(TestDavAnswers)
#include "tst_davanswers.moc"
