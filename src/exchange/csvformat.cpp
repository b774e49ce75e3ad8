#include "csvformat.h"

#include "filetext.h"
#include "postaladdress.h"
#include "storage/codepage.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace CsvFormat {

namespace {

constexpr int MaxProblems = 50;

QString userColumn(int i)
{
    return QStringLiteral("UserDef%1").arg(i + 1);
}

bool needsQuotes(const QString &field, char separator)
{
    for (const QChar c : field) {
        if (c == QLatin1Char(separator) || c == QLatin1Char('"') || c == QLatin1Char('\r')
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
bool formulaGuarded(QStringView value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] == QLatin1Char('\''))
        ++i;
    return i < value.size() && formulaStart(value[i]);
}

// Only a telephone number: digits, spaces and "+ - ( ) . /". No spreadsheet can run that as
// more than arithmetic, and another address program would keep a guarding apostrophe.
bool telephoneOnly(QStringView value)
{
    bool digit = false;
    for (const QChar c : value) {
        if (c.isDigit() && c.unicode() < 0x80)
            digit = true;
        else if (!QStringView(u" +-()./").contains(c))
            return false;
    }
    return digit;
}

// Whether the export puts an apostrophe before the value.
bool guarded(QStringView value)
{
    return formulaGuarded(value) && !telephoneOnly(value);
}

} // namespace

void appendRow(QByteArray &out, const QStringList &fields, char separator)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(separator);
        const QString &field = fields.at(i);
        if (needsQuotes(field, separator)) {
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

void appendHeader(QByteArray &out, const std::array<QString, 3> &captions, char separator)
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
    appendRow(out, names, separator);
}

void appendPerson(QByteArray &out, const PersonRecord &person, char separator)
{
    QStringList values;
    for (const PersonField &field : personFields()) {
        if (field.member == &PersonRecord::FullName)
            continue;
        const QString text = exportText(person.*field.member);
        values.append(guarded(text) ? QLatin1Char('\'') + text : text);
    }
    appendRow(out, values, separator);
}

namespace {

// The file's text: UTF-8 (or UTF-16) where it is, else the 8-bit encoding it reads best in.
QString decodeText(QByteArrayView bytes, QStringList &problems)
{
    QByteArray converted;
    QString encodingProblem;
    bytes = FileText::utf8(bytes, converted, &encodingProblem);
    if (!encodingProblem.isEmpty())
        problems.append(encodingProblem);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        const FileText::Encoding guess = FileText::detect(bytes);
        problems.append(QCoreApplication::translate("CsvFormat", "the file is not UTF-8; read as %1").arg(guess.shownName()));
        text = FileText::decode(bytes, guess.name);
    }
    return text;
}

// How many lines the header row is looked for in: a few programs write notes above it.
constexpr int HeaderSearch = 10;

// The separator is the one of comma, semicolon and tab that one of the first lines uses most,
// outside quotes: the header row has more separators than any note above it.
QChar separatorOf(QStringView text)
{
    QChar separator = QLatin1Char(',');
    qsizetype most = 0;
    qsizetype start = 0;
    for (int line = 0; line < HeaderSearch && start < text.size(); ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        for (const QChar candidate : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')}) {
            qsizetype count = 0;
            bool quoted = false;
            for (qsizetype i = start; i < end; ++i) {
                if (text[i] == QLatin1Char('"'))
                    quoted = !quoted;
                else if (!quoted && text[i] == candidate)
                    ++count;
            }
            if (count > most) {
                most = count;
                separator = candidate;
            }
        }
        start = end + 1;
    }
    return separator;
}

// RFC 4180's fields and rows, one character at a time.
class Parser
{
public:
    Parser(Table &table, QChar separator)
        : m_table(table)
        , m_separator(separator)
    {
    }

    void run(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\n'))
                ++m_line;
            if (m_quoted)
                i = quotedCharacter(text, i);
            else
                bareCharacter(text, i);
        }
        if (m_quoted)
            m_table.problems.append(QCoreApplication::translate("CsvFormat", "line %1: a quoted field is not closed before the end of "
                                                                            "the file; its row was not read").arg(m_quoteLine));
        else if (m_rowStarted || !m_field.isEmpty())
            endRow();
    }

private:
    qsizetype quotedCharacter(QStringView text, qsizetype i)
    {
        const QChar c = text.at(i);
        if (c != QLatin1Char('"')) {
            m_field += c;
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
            m_field += c;
            ++i;
        } else {
            m_quoted = false;
            m_afterQuote = true;
        }
        return i;
    }

    void bareCharacter(QStringView text, qsizetype i)
    {
        const QChar c = text.at(i);
        if (c == m_separator) {
            m_row.append(m_field);
            m_field.clear();
            m_rowStarted = true;
            m_afterQuote = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                return;
            endRow();
            m_rowLine = m_line;
        } else if (c == QLatin1Char('"') && m_field.isEmpty() && !m_afterQuote) {
            m_quoted = true;
            m_quoteLine = m_line;
            m_rowStarted = true;
        } else {
            // Text after a closing quote, or a quote inside a bare field, is kept as it stands.
            m_field += c;
        }
    }

    void endRow()
    {
        m_row.append(m_field);
        m_field.clear();
        if (m_rowStarted || m_row.size() > 1 || !m_row.first().isEmpty()) {
            m_table.rows.append(m_row);
            m_table.lines.append(m_rowLine);
        }
        m_row.clear();
        m_rowStarted = false;
        m_afterQuote = false;
    }

    Table &m_table;
    QChar m_separator;
    QStringList m_row;
    QString m_field;
    int m_line = 1;
    int m_rowLine = 1;
    int m_quoteLine = 0;
    bool m_quoted = false;
    bool m_afterQuote = false;
    bool m_rowStarted = false;
};

} // namespace

Table parse(QByteArrayView bytes)
{
    Table table;
    const QString text = decodeText(bytes, table.problems);
    Parser(table, separatorOf(text)).run(text);
    return table;
}

namespace {

enum class Role { Unused, Ignored, Last, First, Display, Postal, Street, City, Region, Code, Country, Email,
                  EmailMore, Telephone, TelephoneMore, Organisation, Type, User1, User2, User3 };

struct Column {
    Role role = Role::Unused;
    int rank = 0;  // among columns of one role, the lower is taken first
    // Web address books give numbered values a type column each ("E-mail 2 - Type"), and
    // "* " in it marks the preferred value. The number ties a value to its type.
    QString family;
};

// The column names of the common address books and mail programs, normalised (lower case,
// letters and digits only), each role's in the order its values are preferred. Besides the
// English names, the names that Microsoft Outlook's and Mozilla Thunderbird's CSV export write
// in their German, French, Spanish, Italian, Dutch and Portuguese editions, as those programs'
// published export layouts give them, and Yahoo Mail's export ("First", "Last", "Home").
const QList<QPair<Role, QStringList>> &knownNames()
{
    static const QList<QPair<Role, QStringList>> names = {
        {Role::Last, {"lastname", "surname", "familyname", "last",
                      "nachname", "familienname", "nom", "nomdefamille", "apellidos", "apellido", "cognome",
                      "achternaam", "sobrenome", "apelido", "últimonome"}},
        {Role::First, {"firstname", "givenname", "forename", "first",
                       "vorname", "prénom", "nombre", "nome", "voornaam", "primeironome", "nomepróprio"}},
        {Role::Display, {"name", "displayname", "fullname", "formattedname",
                         "anzeigename", "vollständigername", "nomàafficher", "nomcomplet", "nombrequesemostrará",
                         "nombrecompleto", "nomevisualizzato", "nomecompleto", "weergavenaam", "volledigenaam",
                         "nomedeexibição", "nomeaapresentar"}},
        {Role::Postal, {"postal", "postaladdress", "address", "address1formatted", "homeaddressformatted"}},
        {Role::Street, {"homestreet", "homeaddress", "address1street", "street", "streetaddress",
                        "homestreet2", "homeaddress2", "address1extendedaddress", "homestreet3",
                        "straßeprivat", "privatadresse", "straße", "ruedomicile", "adresseprivée", "rue",
                        "calledeldomicilio", "direcciónparticular", "calle", "viaabitazione", "indirizzoprivato", "via",
                        "straatprivé", "privéadres", "straat", "ruaresidencial", "endereçoresidencial", "rua"}},
        {Role::City, {"homecity", "address1city", "city",
                      "ortprivat", "privatort", "ort", "villedomicile", "ville", "ciudadderesidencia", "ciudad",
                      "cittàabitazione", "città", "plaatsprivé", "plaats", "cidaderesidencial", "cidade"}},
        {Role::Region, {"homestate", "address1region", "state", "region", "province",
                        "bundeslandkantonprivat", "privatbundesland", "bundesland", "départementrégiondomicile",
                        "provinciaderesidencia", "provinciaabitazione", "provinciaprivé", "estadoresidencial"}},
        {Role::Code, {"homepostalcode", "homezipcode", "address1postalcode", "postalcode", "zipcode",
                      "zip", "postcode", "homezip",
                      "postleitzahlprivat", "privatplz", "postleitzahl", "plz", "codepostaldomicile", "codepostal",
                      "códigopostalderesidencia", "códigopostal", "capabitazione", "cap", "postcodeprivé",
                      "cepresidencial", "cep"}},
        {Role::Country, {"homecountry", "homecountryregion", "address1country", "country",
                         "landregionprivat", "privatland", "land", "paysrégiondomicile", "pays",
                         "paísoregiónderesidencia", "país", "paeseabitazione", "paese", "landregioprivé",
                         "paísregiãoresidencial"}},
        {Role::Email, {"email", "emailaddress", "primaryemail", "email1", "email1value",
                       "emailaddress1", "mail",
                       "emailadresse", "primäreemailadresse", "adressedemessagerie", "adresseélectroniqueprincipale",
                       "courriel", "direccióndecorreoelectrónico", "correoelectrónico", "correoelectrónicoprincipal",
                       "indirizzoemail", "indirizzopostaelettronica", "indirizzodipostaelettronica", "postaelettronica", "emailadres",
                       "endereçodeemail", "endereçodecorreioeletrónico", "endereçodecorreioeletrônico"}},
        {Role::EmailMore, {"secondemail", "secondaryemail", "email2", "email2address",
                           "email3address", "otheremail", "alternateemail1", "alternateemail2",
                           "email2adresse", "email3adresse", "sekundäreemailadresse", "adresseélectroniquesecondaire", "adressedemessagerie2",
                           "direccióndecorreoelectrónico2", "correoelectrónicosecundario", "indirizzoemail2",
                           "emailadres2", "endereçodeemail2"}},
        {Role::Telephone, {"telephone", "phone", "phonenumber", "telephonenumber", "mobilephone",
                           "mobile", "mobilenumber", "cellphone", "cellularnumber", "phone1value",
                           "homephone", "primaryphone", "businessphone", "workphone", "home",
                           "mobiltelefon", "telefonprivat", "telprivat", "mobiltelnr", "telefongeschäftlich",
                           "teldienstlich", "telefon", "télmobile", "téléphonemobile", "portable",
                           "téléphonedomicile", "télpersonnel", "téléphonebureau", "télprofessionnel", "téléphone",
                           "teléfonomóvil", "móvil", "teléfonoparticular", "teléfonodeltrabajo", "teléfono",
                           "cellulare", "telefonoabitazione", "telefonoufficio", "telefono",
                           "mobieletelefoon", "mobiel", "telefoonthuis", "telefoonopwerk", "telefoon",
                           "telefonecelular", "telemóvel", "celular", "telefoneresidencial", "telefonecomercial", "telefone"}},
        {Role::TelephoneMore, {"homephone2", "businessphone2", "work", "other", "yahoophone",
                               "otherphone", "pager", "pagernumber", "homefax", "businessfax", "faxnumber", "fax"}},
        {Role::Organisation, {"company", "organization", "organisation", "organizationname", "organization1name",
                              "companyname", "firma", "unternehmen", "société", "entreprise", "compañía",
                              "organización", "empresa", "società", "azienda", "bedrijf", "organisatie",
                              "organização"}},
    };
    return names;
}

// The book's fields as a column map names them, and the role each gives its column.
const QList<QPair<QLatin1String, Role>> &mappedFields()
{
    static const QList<QPair<QLatin1String, Role>> fields = {
        {QLatin1String("LastName"), Role::Last}, {QLatin1String("FirstName"), Role::First},
        {QLatin1String("FullName"), Role::Display}, {QLatin1String("Postal"), Role::Postal},
        {QLatin1String("Email"), Role::Email}, {QLatin1String("Telephone"), Role::Telephone},
        {QLatin1String("UserDef1"), Role::User1}, {QLatin1String("UserDef2"), Role::User2},
        {QLatin1String("UserDef3"), Role::User3},
    };
    return fields;
}

// The role that the user's map gives the column, if it names the column.
std::optional<Role> mappedRole(const QString &header, const ColumnMap &map)
{
    for (const ColumnChoice &choice : map) {
        if (choice.column.trimmed() != header.trimmed())
            continue;
        for (const auto &[name, role] : mappedFields()) {
            if (choice.field == name)
                return role;
        }
        return Role::Ignored;
    }
    return std::nullopt;
}

// Web address books number their e-mail addresses and telephones with no fixed last number:
// "E-mail 1 - Value", "Phone 7 - Value", each with its "- Type" (or "- Label"). The first is
// the field's, the others follow it in their numbers' order.
std::optional<Column> numberedRole(const QString &name)
{
    static const QRegularExpression family(QStringLiteral("^(email|phone)(\\d{1,6})(value|type|label)$"));
    const QRegularExpressionMatch match = family.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const bool email = match.capturedView(1) == QLatin1String("email");
    const int number = match.capturedView(2).toInt();
    const QString key = match.captured(1) + match.captured(2);
    if (match.capturedView(3) != QLatin1String("value"))
        return Column{Role::Type, 0, key};
    if (number <= 1)
        return Column{email ? Role::Email : Role::Telephone, 4, key};
    return Column{email ? Role::EmailMore : Role::TelephoneMore, 1000 + number, key};
}

Column roleOf(const QString &header, const std::array<QString, 3> &bookCaptions, const ColumnMap &map,
              std::array<QString, 3> &captions)
{
    if (const std::optional<Role> role = mappedRole(header, map))
        return {*role, 0, {}};
    const QString name = normalizedName(header);
    if (const std::optional<Column> numbered = numberedRole(name))
        return *numbered;
    for (int i = 0; i < 3; ++i) {
        const QString prefix = userColumn(i);
        if (name.startsWith(normalizedName(prefix))) {
            const QString rest = header.trimmed().mid(prefix.size());
            if (rest.startsWith(QLatin1String(" (")) && rest.endsWith(QLatin1Char(')')))
                captions[i] = rest.mid(2, rest.size() - 3);
            return {Role(int(Role::User1) + i), 0, {}};
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!bookCaptions[i].trimmed().isEmpty() && name == normalizedName(bookCaptions[i]))
            return {Role(int(Role::User1) + i), 0, {}};
    }
    for (const auto &[role, list] : knownNames()) {
        const qsizetype rank = list.indexOf(name);
        if (rank >= 0)
            return {role, int(rank), {}};
    }
    return {};
}

bool nameRole(Role role)
{
    return role == Role::Last || role == Role::First || role == Role::Display;
}

// The header row among the first rows: the first that names a name column, or a column of
// the user's map. -1 when none does.
qsizetype headerRow(const Table &table, const ColumnMap &map)
{
    for (qsizetype r = 0; r < table.rows.size() && r < HeaderSearch; ++r) {
        std::array<QString, 3> captions;
        for (const QString &name : table.rows.at(r)) {
            const Column column = roleOf(name, {}, map, captions);
            if (nameRole(column.role) || mappedRole(name, map))
                return r;
        }
    }
    return -1;
}

// The row most likely to be the header when nothing in it is known: the first of the most
// fields among the first rows.
qsizetype likelyHeaderRow(const Table &table)
{
    qsizetype best = table.rows.isEmpty() ? -1 : 0;
    for (qsizetype r = 1; r < table.rows.size() && r < HeaderSearch; ++r) {
        if (table.rows.at(r).size() > table.rows.at(best).size())
            best = r;
    }
    return best;
}

// What the header row says about every column.
struct Layout {
    QStringList header;
    QList<Column> columns;
    std::array<QString, 3> captions;
    QStringList unused;
    bool anyName = false;
    // Our own export keeps every byte; other programs' values are trimmed, their bare line
    // feeds become the book's CR LF.
    bool ownExport = false;
};

Layout layoutOf(const QStringList &header, const std::array<QString, 3> &bookCaptions, const ColumnMap &map)
{
    Layout layout;
    layout.header = header;
    layout.ownExport = header.value(2) == QLatin1String(personFields()[3].name)
                       && header.value(0) == QLatin1String(personFields()[1].name);
    QSet<QString> typed;
    for (const QString &name : header) {
        const Column column = roleOf(name, bookCaptions, map, layout.captions);
        layout.columns.append(column);
        if (column.role != Role::Type && !column.family.isEmpty())
            typed.insert(column.family);
        layout.anyName = layout.anyName || nameRole(column.role);
    }
    // A type column is used only where its value column is.
    for (qsizetype c = 0; c < header.size(); ++c) {
        Column &column = layout.columns[c];
        if (column.role == Role::Type && !typed.contains(column.family))
            column.role = Role::Unused;
        if (column.role == Role::Unused && !header.at(c).trimmed().isEmpty())
            layout.unused.append(QStringLiteral("\"%1\"").arg(header.at(c)));
    }
    return layout;
}

// One value of a role, in the order it is taken.
struct Found {
    int rank = 0;
    QString value;
};

// Per role, the non-empty values of a row in the order they are preferred. Several values in
// one cell, as web address books write them ("a ::: b"), are several values; "* " in a
// value's type column makes it the first.
QMap<int, QList<Found>> gather(const QStringList &row, const Layout &layout)
{
    QHash<QString, bool> starred;
    for (qsizetype c = 0; c < layout.columns.size() && c < row.size(); ++c) {
        if (layout.columns.at(c).role == Role::Type && row.at(c).trimmed().startsWith(QLatin1Char('*')))
            starred.insert(layout.columns.at(c).family, true);
    }
    QMap<int, QList<Found>> found;
    for (qsizetype c = 0; c < layout.columns.size() && c < row.size(); ++c) {
        const Column &column = layout.columns.at(c);
        if (column.role == Role::Unused || column.role == Role::Ignored || column.role == Role::Type || row.at(c).isEmpty())
            continue;
        const bool several = column.role == Role::Email || column.role == Role::EmailMore
                             || column.role == Role::Telephone || column.role == Role::TelephoneMore;
        const QStringList values = several ? row.at(c).split(QLatin1String(" ::: ")) : QStringList{row.at(c)};
        const bool preferred = starred.value(column.family);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).trimmed().isEmpty())
                continue;
            const int rank = preferred && i == 0 ? -1 : column.rank * 100 + int(qMin<qsizetype>(i, 99));
            found[int(column.role)].append({rank, values.at(i)});
        }
    }
    for (auto &values : found)
        std::stable_sort(values.begin(), values.end(), [](const Found &a, const Found &b) { return a.rank < b.rank; });
    return found;
}

// A row as the book's person; names, e-mail and telephone of other programs without the
// spaces around them.
class RowReader
{
public:
    RowReader(const Layout &layout, ExchangePerson &person)
        : m_layout(layout)
        , m_person(person)
    {
    }

    void read(const QStringList &row)
    {
        m_found = gather(row, m_layout);
        PersonRecord &v = m_person.values;
        v.LastName = own(first(Role::Last));
        v.FirstName = own(first(Role::First));
        takePostal();
        v.Email = own(further(Role::Email, Role::EmailMore, QCoreApplication::translate("CsvFormat", "e-mail address")));
        v.Telephone = own(further(Role::Telephone, Role::TelephoneMore, QCoreApplication::translate("CsvFormat", "telephone number")));
        for (int i = 0; i < 3; ++i)
            v.*userFields()[i].member = first(Role(int(Role::User1) + i));
        // Our own export writes a person without names as such; other programs' rows get a
        // key from what they have.
        if (!m_layout.ownExport)
            nameNameless();
    }

private:
    [[nodiscard]] QString first(Role role) const { return m_found.value(int(role)).value(0).value; }
    [[nodiscard]] QString own(const QString &value) const { return m_layout.ownExport ? value : value.trimmed(); }

    void takePostal()
    {
        PersonRecord &v = m_person.values;
        v.Postal = first(Role::Postal);
        if (v.Postal.isEmpty()) {
            QStringList lines;
            for (const Found &street : m_found.value(int(Role::Street)))
                lines.append(street.value);
            v.Postal = PostalAddress::join({lines, first(Role::City), first(Role::Region), first(Role::Code), first(Role::Country)});
        }
        if (!m_layout.ownExport)
            v.Postal = bookLineBreaks(v.Postal);
    }

    // The first value of the two roles; the others are reported as dropped.
    QString further(Role single, Role more, const QString &what)
    {
        // A value marked as preferred comes first, whichever column it is in.
        QList<Found> values = m_found.value(int(single)) + m_found.value(int(more));
        std::stable_partition(values.begin(), values.end(), [](const Found &found) { return found.rank < 0; });
        for (qsizetype i = 1; i < values.size(); ++i) {
            if (m_person.reportFull())
                m_person.unreported += int(values.size() - i);
            if (m_person.reportFull())
                break;
            m_person.dropped.append(QCoreApplication::translate("CsvFormat", "a further %1 (%2) dropped").arg(what, excerpt(values.at(i).value.trimmed())));
        }
        return values.value(0).value;
    }

    // A row without names is named after its full name, else its organisation, as a card
    // would be, else after what it holds; an organisation that did not name it is dropped.
    void nameNameless()
    {
        PersonRecord &v = m_person.values;
        const QString organisation = first(Role::Organisation).trimmed();
        const bool unnamed = blankName(v.LastName) && blankName(v.FirstName) && first(Role::Display).trimmed().isEmpty();
        const QList<NameSource> steps = {
            {first(Role::Display), NameSource::Split, QCoreApplication::translate("CsvFormat", "the full name")},
            {organisation, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the organisation")},
            {v.Email, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the e-mail address")},
            {v.Telephone, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the telephone number")},
            {v.Postal.section(QLatin1String("\r\n"), 0, 0), NameSource::Whole, QCoreApplication::translate("CsvFormat", "the address")},
        };
        (void)nameFromFallbacks(m_person, steps);
        if (!organisation.isEmpty() && !unnamed)
            m_person.report(QCoreApplication::translate("CsvFormat", "the organisation (%1) dropped").arg(excerpt(organisation)));
    }

    const Layout &m_layout;
    ExchangePerson &m_person;
    QMap<int, QList<Found>> m_found;
};

QString noNameColumn()
{
    return QCoreApplication::translate("CsvFormat", "the header row names no name column (such as \"Last Name\", "
                                                    "\"First Name\" or \"Name\"); nothing was read");
}

// The rows below the header as persons.
void readRows(Table &table, qsizetype header, const Layout &layout, ExchangeRead &result)
{
    int problems = 0;
    result.persons.reserve(table.rows.size() - header - 1);
    for (qsizetype r = header + 1; r < table.rows.size(); ++r) {
        QStringList &row = table.rows[r];
        if (row.size() > layout.header.size() && ++problems <= MaxProblems)
            result.problems.append(QCoreApplication::translate("CsvFormat", "line %1: more fields than the header names; the rest was not read")
                                       .arg(table.lines.at(r)));
        if (std::all_of(row.begin(), row.end(), [](const QString &value) { return value.isEmpty(); }))
            continue;
        if (layout.ownExport) {
            // Our export guarded values that a spreadsheet would run as formulas.
            for (QString &value : row) {
                if (value.startsWith(QLatin1Char('\'')) && guarded(QStringView(value).sliced(1)))
                    value.remove(0, 1);
            }
        }
        ExchangePerson person;
        person.line = table.lines.at(r);
        person.captions = layout.captions;
        RowReader(layout, person).read(row);
        result.persons.append(std::move(person));
    }
    if (problems > MaxProblems)
        result.problems.append(QCoreApplication::translate("CsvFormat", "%1 more problems").arg(problems - MaxProblems));
}

} // namespace

QStringList mappableFields()
{
    QStringList names;
    for (const auto &[name, role] : mappedFields())
        names.append(name);
    return names;
}

Preview preview(QByteArrayView bytes)
{
    Preview result;
    const Table table = parse(bytes);
    qsizetype header = headerRow(table, {});
    result.recognised = header >= 0;
    if (header < 0)
        header = likelyHeaderRow(table);
    if (header < 0)
        return result;
    result.columns = table.rows.at(header);
    const QStringList values = table.rows.value(header + 1);
    for (qsizetype c = 0; c < result.columns.size(); ++c)
        result.firstValues.append(values.value(c));
    return result;
}

bool hasHeaderRow(QByteArrayView head)
{
    QByteArray converted;
    head = FileText::utf8(head, converted);
    const Table table = parse(head);
    const qsizetype header = headerRow(table, {});
    if (header < 0 || table.rows.at(header).size() < 2)
        return false;
    // A header row is text, and so is what stands above it: a book's binary header has zero
    // bytes and other controls in it.
    const int lastLine = table.lines.at(header);
    int line = 1;
    for (const char c : head) {
        if (c == '\n' && ++line > lastLine)
            break;
        if (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

ExchangeRead read(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions, const ColumnMap &map)
{
    ExchangeRead result;
    Table table = parse(bytes);
    result.problems = table.problems;
    if (table.rows.isEmpty()) {
        result.problems.append(QCoreApplication::translate("CsvFormat", "no header row found"));
        return result;
    }
    const qsizetype header = headerRow(table, map);
    const Layout layout = layoutOf(table.rows.value(qMax<qsizetype>(header, 0)), bookCaptions, map);
    if (header < 0) {
        result.problems.append(noNameColumn());
        return result;
    }
    if (header > 0)
        result.problems.append(QCoreApplication::translate("CsvFormat", "line %1: the header row; the lines above it were not read")
                                   .arg(table.lines.at(header)));
    for (const ColumnChoice &choice : map) {
        if (!layout.header.contains(choice.column.trimmed()) && !layout.header.contains(choice.column))
            result.problems.append(QCoreApplication::translate("CsvFormat", "no column \"%1\" in the header row").arg(choice.column));
    }
    if (!layout.unused.isEmpty())
        result.problems.append(QCoreApplication::translate("CsvFormat", "columns not used: %1").arg(listed(layout.unused)));
    readRows(table, header, layout, result);
    if (result.persons.isEmpty())
        result.problems.append(QCoreApplication::translate("CsvFormat", "no person below the header row"));
    return result;
}

} // namespace CsvFormat
