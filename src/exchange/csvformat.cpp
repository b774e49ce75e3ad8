#include "csvformat.h"

#include "filetext.h"
#include "postaladdress.h"
#include "storage/codepage.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

namespace CsvFormat {

namespace {

constexpr int MaxProblems = 50;

QString userColumn(int i)
{
    return QStringLiteral("UserDef%1").arg(i + 1);
}

bool needsQuotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n'))
            return true;
    }
    // Spreadsheets drop spaces at the ends of a bare field.
    return !field.isEmpty() && (field.front() == QLatin1Char(' ') || field.back() == QLatin1Char(' '));
}

// Spreadsheet programs run a cell that begins with one of these as a formula: a known way to
// attack whoever opens an exported file.
bool formulaStart(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
           || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Apostrophes and then a formula's first character: the values that the export guards with one
// more apostrophe, and from which the import of our own file takes it off again. A value that
// begins with an apostrophe of its own is guarded too where the rest would be a formula, so
// that taking one off always gives back what the book holds.
bool guarded(QStringView value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] == QLatin1Char('\''))
        ++i;
    return i < value.size() && formulaStart(value[i]);
}

} // namespace

void appendRow(QByteArray &out, const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        const QString &field = fields.at(i);
        if (needsQuotes(field)) {
            QString quoted = field;
            line += QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QLatin1String("\"\""))
                    + QLatin1Char('"');
        } else {
            line += field;
        }
    }
    out += line.toUtf8();
    out += "\r\n";
}

void appendHeader(QByteArray &out, const std::array<QString, 3> &captions)
{
    QStringList names;
    for (const PersonField &field : personFields()) {
        if (field.member == &PersonRecord::FullName)
            continue;
        QString name = QString::fromLatin1(field.name);
        for (int i = 0; i < 3; ++i) {
            // Without the spaces that pad a caption or that a caption box left before it.
            if (const QString caption = trimSpaces(captions[i]); field.member == userFields()[i].member && !caption.isEmpty())
                name += QStringLiteral(" (%1)").arg(caption);
        }
        names.append(name);
    }
    appendRow(out, names);
}

void appendPerson(QByteArray &out, const PersonRecord &person)
{
    QStringList values;
    for (const PersonField &field : personFields()) {
        if (field.member == &PersonRecord::FullName)
            continue;
        const QString text = exportText(person.*field.member);
        values.append(guarded(text) ? QLatin1Char('\'') + text : text);
    }
    appendRow(out, values);
}

Table parse(QByteArrayView bytes)
{
    Table table;
    QByteArray converted;
    QString encodingProblem;
    bytes = FileText::utf8(bytes, converted, &encodingProblem);
    if (!encodingProblem.isEmpty())
        table.problems.append(encodingProblem);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        table.problems.append(QCoreApplication::translate("CsvFormat", "the file is not UTF-8; read as Windows-1252"));
        text = CodePage::decode(bytes);
    }
    // The separator is the one of comma, semicolon and tab that the first line uses most.
    QChar separator = QLatin1Char(',');
    {
        const QStringView first = QStringView(text).first(qMax<qsizetype>(0, text.indexOf(QLatin1Char('\n')) < 0 ? text.size() : text.indexOf(QLatin1Char('\n'))));
        qsizetype most = first.count(QLatin1Char(','));
        for (const QChar candidate : {QLatin1Char(';'), QLatin1Char('\t')}) {
            if (first.count(candidate) > most) {
                most = first.count(candidate);
                separator = candidate;
            }
        }
    }

    QStringList row;
    QString field;
    int line = 1;
    int rowLine = 1;
    int quoteLine = 0;
    bool quoted = false;
    bool afterQuote = false;
    bool rowStarted = false;
    const auto endRow = [&] {
        row.append(field);
        field.clear();
        if (rowStarted || row.size() > 1 || !row.first().isEmpty()) {
            table.rows.append(row);
            table.lines.append(rowLine);
        }
        row.clear();
        rowStarted = false;
        afterQuote = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            ++line;
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == separator) {
            row.append(field);
            field.clear();
            rowStarted = true;
            afterQuote = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                continue;
            endRow();
            rowLine = line;
        } else if (c == QLatin1Char('"') && field.isEmpty() && !afterQuote) {
            quoted = true;
            quoteLine = line;
            rowStarted = true;
        } else {
            // Text after a closing quote, or a quote inside a bare field, is kept as it stands.
            field += c;
        }
    }
    if (quoted)
        table.problems.append(QCoreApplication::translate("CsvFormat", "line %1: a quoted field is not closed before the end of "
                                                                      "the file; its row was not read").arg(quoteLine));
    else if (rowStarted || !field.isEmpty())
        endRow();
    return table;
}

namespace {

enum class Role { Unused, Last, First, Display, Postal, Street, City, Region, Code, Country, Email,
                  EmailMore, Telephone, TelephoneMore, User1, User2, User3 };

struct Column {
    Role role = Role::Unused;
    int rank = 0;  // among columns of one role, the lower is taken first
};

Column roleOf(const QString &header, const std::array<QString, 3> &bookCaptions, std::array<QString, 3> &captions)
{
    static const QList<QPair<Role, QStringList>> names = {
        {Role::Last, {"lastname", "surname", "familyname"}},
        {Role::First, {"firstname", "givenname", "forename"}},
        {Role::Display, {"name", "displayname", "fullname", "formattedname"}},
        {Role::Postal, {"postal", "postaladdress", "address", "address1formatted", "homeaddressformatted"}},
        {Role::Street, {"homestreet", "homeaddress", "address1street", "street", "streetaddress",
                        "homestreet2", "homeaddress2", "address1extendedaddress", "homestreet3"}},
        {Role::City, {"homecity", "address1city", "city"}},
        {Role::Region, {"homestate", "address1region", "state", "region", "province"}},
        {Role::Code, {"homepostalcode", "homezipcode", "address1postalcode", "postalcode", "zipcode",
                      "zip", "postcode"}},
        {Role::Country, {"homecountry", "homecountryregion", "address1country", "country"}},
        {Role::Email, {"email", "emailaddress", "primaryemail", "email1", "email1value",
                       "emailaddress1", "mail"}},
        {Role::EmailMore, {"secondemail", "secondaryemail", "email2", "email2address",
                           "email3address", "otheremail"}},
        {Role::Telephone, {"telephone", "phone", "phonenumber", "telephonenumber", "mobilephone",
                           "mobile", "mobilenumber", "cellphone", "cellularnumber", "phone1value",
                           "homephone", "primaryphone", "businessphone", "workphone"}},
        {Role::TelephoneMore, {"homephone2", "businessphone2",
                               "otherphone", "pager", "pagernumber", "homefax", "businessfax", "faxnumber"}},
    };
    const QString name = normalizedName(header);
    // Web address books number their e-mail addresses and telephones with no fixed last
    // number: "E-mail 1 - Value", "Phone 7 - Value". The first is the field's, the others
    // follow it in their numbers' order.
    static const QRegularExpression family(QStringLiteral("^(email|phone)(\\d{1,6})value$"));
    if (const QRegularExpressionMatch match = family.match(name); match.hasMatch() && match.capturedView(2).toInt() > 1) {
        const bool email = match.capturedView(1) == QLatin1String("email");
        return {email ? Role::EmailMore : Role::TelephoneMore, 1000 + match.capturedView(2).toInt()};
    }
    for (int i = 0; i < 3; ++i) {
        const QString prefix = userColumn(i);
        if (name.startsWith(normalizedName(prefix))) {
            const QString rest = header.trimmed().mid(prefix.size());
            if (rest.startsWith(QLatin1String(" (")) && rest.endsWith(QLatin1Char(')')))
                captions[i] = rest.mid(2, rest.size() - 3);
            return {Role(int(Role::User1) + i), 0};
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!bookCaptions[i].trimmed().isEmpty() && name == normalizedName(bookCaptions[i]))
            return {Role(int(Role::User1) + i), 0};
    }
    for (const auto &[role, list] : names) {
        const qsizetype rank = list.indexOf(name);
        if (rank >= 0)
            return {role, int(rank)};
    }
    return {};
}

bool nameRole(Role role)
{
    return role == Role::Last || role == Role::First || role == Role::Display;
}

} // namespace

bool hasHeaderRow(QByteArrayView head)
{
    QByteArray converted;
    head = FileText::utf8(head, converted);
    if (const qsizetype end = head.indexOf('\n'); end >= 0)
        head = head.first(end);
    // A header row is text: a book's binary header has zero bytes and other controls in it.
    for (const char c : head) {
        if (uchar(c) < 0x20 && c != '\t' && c != '\r')
            return false;
    }
    const Table table = parse(head);
    if (table.rows.size() != 1 || table.rows.first().size() < 2)
        return false;
    std::array<QString, 3> captions;
    for (const QString &name : table.rows.first()) {
        if (nameRole(roleOf(name, {}, captions).role))
            return true;
    }
    return false;
}

ExchangeRead read(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions)
{
    ExchangeRead result;
    Table table = parse(bytes);
    result.problems = table.problems;
    if (table.rows.isEmpty()) {
        result.problems.append(QCoreApplication::translate("CsvFormat", "no header row found"));
        return result;
    }
    const QStringList header = table.rows.first();
    // Our own export keeps every byte of an address; other programs' bare line feeds become the
    // book's CR LF.
    const bool ownExport = header.value(2) == QLatin1String(personFields()[3].name)
                           && header.value(0) == QLatin1String(personFields()[1].name);
    std::array<QString, 3> captions;
    QList<Column> columns;
    QStringList unused;
    bool anyName = false;
    for (const QString &name : header) {
        const Column column = roleOf(name, bookCaptions, captions);
        columns.append(column);
        if (column.role == Role::Unused && !name.trimmed().isEmpty())
            unused.append(QStringLiteral("\"%1\"").arg(name));
        anyName = anyName || nameRole(column.role);
    }
    if (!anyName) {
        result.problems.append(QCoreApplication::translate("CsvFormat", "the header row names no name column (such as \"Last Name\", "
                                                                       "\"First Name\" or \"Name\"); nothing was read"));
        return result;
    }
    if (!unused.isEmpty()) {
        result.problems.append(QCoreApplication::translate("CsvFormat", "columns not used: %1").arg(listed(unused)));
    }

    int problems = 0;
    result.persons.reserve(table.rows.size() - 1);
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows.at(r);
        if (row.size() > header.size() && ++problems <= MaxProblems)
            result.problems.append(QCoreApplication::translate("CsvFormat", "line %1: more fields than the header names; the rest was not read")
                                       .arg(table.lines.at(r)));
        if (ownExport) {
            // Our export guarded values that a spreadsheet would run as formulas.
            for (QString &value : table.rows[r]) {
                if (value.startsWith(QLatin1Char('\'')) && guarded(QStringView(value).sliced(1)))
                    value.remove(0, 1);
            }
        }
        ExchangePerson person;
        person.line = table.lines.at(r);
        person.captions = captions;
        PersonRecord &v = person.values;
        // Per role, the non-empty values in rank order.
        QMap<int, QList<QPair<int, QString>>> found;
        for (qsizetype c = 0; c < columns.size() && c < row.size(); ++c) {
            if (columns.at(c).role != Role::Unused && !row.at(c).isEmpty())
                found[int(columns.at(c).role)].append({columns.at(c).rank, row.at(c)});
        }
        for (auto &values : found)
            std::stable_sort(values.begin(), values.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto first = [&](Role role) { return found.value(int(role)).value(0).second; };
        const auto further = [&](Role single, Role more, const QString &what) {
            QList<QPair<int, QString>> values = found.value(int(single)) + found.value(int(more));
            for (qsizetype i = 1; i < values.size(); ++i) {
                if (person.reportFull())
                    person.unreported += int(values.size() - i);
                if (person.reportFull())
                    break;
                person.dropped.append(QCoreApplication::translate("CsvFormat", "a further %1 (%2) dropped").arg(what, excerpt(values.at(i).second)));
            }
            return values.value(0).second;
        };
        v.LastName = first(Role::Last);
        v.FirstName = first(Role::First);
        v.Postal = first(Role::Postal);
        if (v.Postal.isEmpty()) {
            QStringList lines;
            for (const auto &street : found.value(int(Role::Street)))
                lines.append(street.second);
            v.Postal = PostalAddress::join({lines, first(Role::City), first(Role::Region), first(Role::Code), first(Role::Country)});
        }
        if (!ownExport)
            v.Postal = bookLineBreaks(v.Postal);
        v.Email = further(Role::Email, Role::EmailMore, QCoreApplication::translate("CsvFormat", "e-mail address"));
        v.Telephone = further(Role::Telephone, Role::TelephoneMore, QCoreApplication::translate("CsvFormat", "telephone number"));
        for (int i = 0; i < 3; ++i)
            v.*userFields()[i].member = first(Role(int(Role::User1) + i));
        // Our own export writes a person without names as such; other programs' rows get a
        // key from what they have.
        if (!ownExport) {
            const QList<NameSource> steps = {
                {first(Role::Display), NameSource::Split, QCoreApplication::translate("CsvFormat", "the full name")},
                {v.Email, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the e-mail address")},
                {v.Telephone, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the telephone number")},
                {v.Postal.section(QLatin1String("\r\n"), 0, 0), NameSource::Whole, QCoreApplication::translate("CsvFormat", "the address")},
            };
            (void)nameFromFallbacks(person, steps);
        }
        bool empty = true;
        for (const QString &value : row)
            empty = empty && value.isEmpty();
        if (!empty)
            result.persons.append(std::move(person));
    }
    if (problems > MaxProblems)
        result.problems.append(QCoreApplication::translate("CsvFormat", "%1 more problems").arg(problems - MaxProblems));
    if (result.persons.isEmpty())
        result.problems.append(QCoreApplication::translate("CsvFormat", "no person below the header row"));
    return result;
}

} // namespace CsvFormat
