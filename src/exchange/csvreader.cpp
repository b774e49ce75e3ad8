#include "csvformat.h"

#include "filetext.h"
#include "postaladdress.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

// Reading: which column is which, and the rows as persons.
namespace CsvFormat {

namespace {

constexpr int MaxProblems = 50;

// What a column gives: the parts of an address, an organisation, the type of a numbered value,
// or one of the book's fields (from FirstField on: each field's own column, then a column of
// its further values).
enum class Role { Unused, Ignored, Street, City, Region, Code, Country, Organisation, Type, FirstField };

Role fieldRole(const PersonField &field)
{
    return Role(int(Role::FirstField) + 2 * int(field.id));
}

Role furtherRole(const PersonField &field)
{
    return Role(int(fieldRole(field)) + 1);
}

// The field a column fills, own or further values, or nullptr.
const PersonField *fieldOfRole(Role role)
{
    return role >= Role::FirstField ? &fieldOf(FieldId((int(role) - int(Role::FirstField)) / 2)) : nullptr;
}

struct Column {
    Role role = Role::Unused;
    int rank = 0;  // among columns of one role, the lower is taken first
    // Web address books give numbered values a type column each ("E-mail 2 - Type"), and
    // "* " in it marks the preferred value. The number ties a value to its type.
    QString family;
};

// The column names of the common address books and mail programs for what the book keeps in
// no field of its own, normalised (lower case, letters and digits only), each role's in the
// order its values are preferred, in the languages the field table lists its columns in.
const QList<QPair<Role, QStringList>> &knownNames()
{
    static const QList<QPair<Role, QStringList>> names = {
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
        {Role::Organisation, {"company", "organization", "organisation", "organizationname", "organization1name",
                              "companyname", "firma", "unternehmen", "société", "entreprise", "compañía",
                              "organización", "empresa", "società", "azienda", "bedrijf", "organisatie",
                              "organização"}},
    };
    return names;
}

// The role that the user's map gives the column, if it names the column.
std::optional<Role> mappedRole(const QString &header, const ColumnMap &map)
{
    for (const ColumnChoice &choice : map) {
        if (choice.column.trimmed() != header.trimmed())
            continue;
        const PersonField *field = fieldNamed(choice.field);
        return field && mappableFields().contains(choice.field) ? fieldRole(*field) : Role::Ignored;
    }
    return std::nullopt;
}

// Web address books number their e-mail addresses and telephones with no fixed last number:
// "E-mail 1 - Value", "Phone 7 - Value", each with its "- Type" (or "- Label"). The first is
// the field's, the others follow it in their numbers' order.
std::optional<Column> numberedRole(const QString &name)
{
    static const QList<const PersonField *> numbered = [] {
        QList<const PersonField *> fields;
        for (const PersonField &field : personFields()) {
            if (field.csvNumbered)
                fields.append(&field);
        }
        return fields;
    }();
    static const QRegularExpression family(QStringLiteral("^([a-z]+)(\\d{1,6})(value|type|label)$"));
    const QRegularExpressionMatch match = family.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = std::find_if(numbered.begin(), numbered.end(), [&match](const PersonField *f) {
        return match.capturedView(1) == QLatin1String(f->csvNumbered);
    });
    if (field == numbered.end())
        return std::nullopt;
    const int number = match.capturedView(2).toInt();
    const QString key = match.captured(1) + match.captured(2);
    if (match.capturedView(3) != QLatin1String("value"))
        return Column{Role::Type, 0, key};
    if (number <= 1)
        return Column{fieldRole(**field), 4, key};
    return Column{furtherRole(**field), 1000 + number, key};
}

// Our own export's user-defined column, "UserDef1 (Birthday)", which brings its caption.
std::optional<Column> ownUserColumn(const QString &header, const QString &name, std::array<QString, 3> &captions)
{
    for (const UserField &user : userFields()) {
        const PersonField &field = *fieldOf(user.member);
        const QString prefix = QString::fromLatin1(field.name);
        if (name.startsWith(normalizedName(prefix))) {
            const QString rest = header.trimmed().mid(prefix.size());
            if (rest.startsWith(QLatin1String(" (")) && rest.endsWith(QLatin1Char(')')))
                captions[size_t(field.userIndex)] = rest.mid(2, rest.size() - 3);
            return Column{fieldRole(field), 0, {}};
        }
    }
    return std::nullopt;
}

// The column of a field by one of the names the field table gives it.
std::optional<Column> knownField(const QString &name)
{
    for (const PersonField &field : personFields()) {
        if (const qsizetype rank = field.csvNames.indexOf(name); rank >= 0)
            return Column{fieldRole(field), int(rank), {}};
        if (const qsizetype rank = field.csvFurtherNames.indexOf(name); rank >= 0)
            return Column{furtherRole(field), int(rank), {}};
    }
    return std::nullopt;
}

Column roleOf(const QString &header, const std::array<QString, 3> &bookCaptions, const ColumnMap &map,
              std::array<QString, 3> &captions)
{
    if (const std::optional<Role> role = mappedRole(header, map))
        return {*role, 0, {}};
    const QString name = normalizedName(header);
    if (const std::optional<Column> numbered = numberedRole(name))
        return *numbered;
    if (const std::optional<Column> own = ownUserColumn(header, name, captions))
        return *own;
    for (const UserField &user : userFields()) {
        const PersonField &field = *fieldOf(user.member);
        const QString &caption = bookCaptions[size_t(field.userIndex)];
        if (!caption.trimmed().isEmpty() && name == normalizedName(caption))
            return {fieldRole(field), 0, {}};
    }
    if (const std::optional<Column> known = knownField(name))
        return *known;
    for (const auto &[role, list] : knownNames()) {
        const qsizetype rank = list.indexOf(name);
        if (rank >= 0)
            return {role, int(rank), {}};
    }
    return {};
}

bool nameRole(Role role)
{
    const PersonField *field = fieldOfRole(role);
    return field && role == fieldRole(*field) && field->personName;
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
        const PersonField *field = fieldOfRole(column.role);
        const bool several = field && field->item;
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

// A row as the book's person; other programs' values of the fields the table says so of
// without the spaces around them.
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
        for (const PersonField &field : personFields()) {
            // The key is made from the names; a full-name column only names the nameless.
            if (field.id == FieldId::FullName)
                continue;
            QString value = field.item ? further(field) : first(fieldRole(field));
            if (field.trimmedOnImport)
                value = own(value);
            if (field.addressParts)
                value = address(value);
            m_person.values.*field.member = value;
        }
        // Our own export writes a person without names as such; other programs' rows get a
        // key from what they have.
        if (!m_layout.ownExport)
            nameNameless();
    }

private:
    [[nodiscard]] QString first(Role role) const { return m_found.value(int(role)).value(0).value; }
    [[nodiscard]] QString own(const QString &value) const { return m_layout.ownExport ? value : value.trimmed(); }

    // The address of the field's own column, else put together from its parts.
    [[nodiscard]] QString address(const QString &whole) const
    {
        QString postal = whole;
        if (postal.isEmpty()) {
            QStringList lines;
            for (const Found &street : m_found.value(int(Role::Street)))
                lines.append(street.value);
            postal = PostalAddress::join({lines, first(Role::City), first(Role::Region), first(Role::Code), first(Role::Country)});
        }
        return m_layout.ownExport ? postal : bookLineBreaks(postal);
    }

    // The first value of the field's own and further columns; the others are reported as dropped.
    QString further(const PersonField &field)
    {
        // A value marked as preferred comes first, whichever column it is in.
        QList<Found> values = m_found.value(int(fieldRole(field))) + m_found.value(int(furtherRole(field)));
        std::stable_partition(values.begin(), values.end(), [](const Found &found) { return found.rank < 0; });
        const QString what = QCoreApplication::translate("ExchangePerson", field.item);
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
        const PersonRecord &v = m_person.values;
        const QString display = first(fieldRole(fieldOf(FieldId::FullName)));
        const QString organisation = first(Role::Organisation).trimmed();
        const bool unnamed = blankName(v.LastName) && blankName(v.FirstName) && display.trimmed().isEmpty();
        QList<NameSource> steps = {
            {display, NameSource::Split, QCoreApplication::translate("CsvFormat", "the full name")},
            {organisation, NameSource::Whole, QCoreApplication::translate("CsvFormat", "the organisation")},
        };
        // An address names a person by its first line.
        appendNamingSteps(steps, [&v](const PersonField &field) {
            return field.singleLine ? v.*field.member : (v.*field.member).section(QLatin1String("\r\n"), 0, 0);
        });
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
    // The names first, then the full name that is split into them, then the others.
    QStringList names;
    for (const PersonField &field : personFields()) {
        if (field.personName && field.id != FieldId::FullName)
            names.append(QString::fromLatin1(field.name));
    }
    names.append(QString::fromLatin1(fieldOf(FieldId::FullName).name));
    for (const PersonField &field : personFields()) {
        if (!field.personName)
            names.append(QString::fromLatin1(field.name));
    }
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
