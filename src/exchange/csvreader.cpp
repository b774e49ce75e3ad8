#include "csvformat.h"

#include "filetext.h"
#include "postaladdress.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

// Reading: which column is which, and the rows as persons.
namespace CsvFormat {

namespace {

constexpr int MaxProblems = 50;

// What a column gives: the parts of an address (home, then work), an organisation, the type of
// a numbered value, a value only a user field of its kind takes (a birthday), or one of the
// book's fields (from FirstField on: each field's own column, then a column of its further
// values).
enum class Role {
    Unused, Ignored, Street, City, Region, Code, Country,
    WorkAddress, WorkStreet, WorkCity, WorkRegion, WorkCode, WorkCountry,
    Organisation, Type, KindOnly, FirstField
};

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
    // The kind its name gives its values (valueKinds()), -1 for none.
    int kind = -1;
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
                        "straatprivé", "privéadres", "straat", "ruaresidencial", "endereçoresidencial", "rua",
                        "homeaddressstreet", "homeaddressstreet2", "улица", "домашняяулица"}},
        {Role::City, {"homecity", "address1city", "city",
                      "ortprivat", "privatort", "ort", "villedomicile", "ville", "ciudadderesidencia", "ciudad",
                      "cittàabitazione", "città", "plaatsprivé", "plaats", "cidaderesidencial", "cidade",
                      "homeaddresscity", "hometown", "town", "город", "домашнийгород"}},
        {Role::Region, {"homestate", "address1region", "state", "region", "province",
                        "bundeslandkantonprivat", "privatbundesland", "bundesland", "départementrégiondomicile",
                        "provinciaderesidencia", "provinciaabitazione", "provinciaprivé", "estadoresidencial",
                        "homeaddressstate", "homeaddressregion", "homecounty", "county", "область", "регион"}},
        {Role::Code, {"homepostalcode", "homezipcode", "address1postalcode", "postalcode", "zipcode",
                      "zip", "postcode", "homezip",
                      "postleitzahlprivat", "privatplz", "postleitzahl", "plz", "codepostaldomicile", "codepostal",
                      "códigopostalderesidencia", "códigopostal", "capabitazione", "cap", "postcodeprivé",
                      "cepresidencial", "cep", "homeaddresspostalcode", "homeaddresszipcode", "homepostcode",
                      "почтовыйиндекс", "индекс"}},
        {Role::Country, {"homecountry", "homecountryregion", "address1country", "country",
                         "landregionprivat", "privatland", "land", "paysrégiondomicile", "pays",
                         "paísoregiónderesidencia", "país", "paeseabitazione", "paese", "landregioprivé",
                         "paísregiãoresidencial", "homeaddresscountry", "страна"}},
        // A work address, taken where the row gives no home address: a company's row.
        {Role::WorkAddress, {"workaddressformatted", "businessaddressformatted", "address2formatted",
                             "section2address", "adressegeschäftlich", "geschäftsadresse", "dienstadresse",
                             "рабочийадрес"}},
        {Role::WorkStreet, {"businessstreet", "workstreet", "workaddress", "businessaddress", "workaddressstreet", "address2street", "businessstreet2",
                            "workaddressstreet2", "address2extendedaddress", "businessstreet3", "straßegeschäftlich",
                            "рабочаяулица"}},
        {Role::WorkCity, {"businesscity", "workcity", "workaddresscity", "worktown", "address2city", "ortgeschäftlich",
                          "dienstort", "рабочийгород"}},
        {Role::WorkRegion, {"businessstate", "workstate", "workaddressstate", "workaddressregion", "workcounty",
                            "address2region", "bundeslandkantongeschäftlich", "dienstbundesland"}},
        {Role::WorkCode, {"businesspostalcode", "businesszip", "workzip", "workpostalcode", "workaddresspostalcode",
                          "workpostcode", "address2postalcode", "postleitzahlgeschäftlich", "dienstplz",
                          "рабочийиндекс"}},
        {Role::WorkCountry, {"businesscountry", "businesscountryregion", "workcountry", "workaddresscountry",
                             "address2country", "landregiongeschäftlich", "dienstland", "рабочаястрана"}},
        {Role::Organisation, {"company", "organization", "organisation", "organizationname", "organization1name",
                              "companyname", "firma", "unternehmen", "société", "entreprise", "compañía",
                              "organización", "empresa", "società", "azienda", "bedrijf", "organisatie",
                              "organização", "организация", "компания"}},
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
    // A web mail export's sections: "Section 1 - Email", "Section 2 - Phone".
    static const QRegularExpression section(QStringLiteral("^section(\\d{1,6})([a-z]+)$"));
    QRegularExpressionMatch match = family.match(name);
    if (!match.hasMatch()) {
        const QRegularExpressionMatch sectioned = section.match(name);
        if (!sectioned.hasMatch())
            return std::nullopt;
        const auto field = std::find_if(numbered.begin(), numbered.end(), [&sectioned](const PersonField *f) {
            return sectioned.capturedView(2) == QLatin1String(f->csvNumbered);
        });
        const int number = sectioned.capturedView(1).toInt();
        if (field == numbered.end() || number <= 1)
            return std::nullopt;  // the first section's are the field's own names
        return Column{furtherRole(**field), 1000 + number, {}};
    }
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
    // The book's captions, whose kinds sort kinded values into user fields.
    std::array<QString, 3> bookCaptions;
    // The columns nothing reads, by their names in the header row.
    QStringList unused;
    bool anyName = false;
    // Our own export keeps every byte; other programs' values are trimmed, their bare line
    // feeds become the book's CR LF.
    bool ownExport = false;
};

// The kinds the book's user-defined fields are captioned for.
QList<int> captionKinds(const std::array<QString, 3> &bookCaptions)
{
    QList<int> kinds;
    for (const QString &caption : bookCaptions)
        kinds.append(kindNamedBy(normalizedName(caption)));
    return kinds;
}

// A column's kind by its name: of a kinded field's values ("Mobile Phone"), or of a column no
// field takes, which a user field captioned for its kind does ("Birthday").
void giveKind(Column &column, const QString &name, const QList<int> &userKinds)
{
    const PersonField *field = fieldOfRole(column.role);
    const int kind = kindNamedBy(normalizedName(name));
    if (kind < 0)
        return;
    const std::optional<FieldId> &of = valueKinds().at(kind).field;
    if (field && field->kinded && of == field->id)
        column.kind = kind;
    else if (column.role == Role::Unused && !of && userKinds.contains(kind))
        column = {Role::KindOnly, 0, {}, kind};
}

Layout layoutOf(const QStringList &header, const std::array<QString, 3> &bookCaptions, const ColumnMap &map)
{
    Layout layout;
    layout.header = header;
    layout.bookCaptions = bookCaptions;
    layout.ownExport = header.value(2) == QLatin1String(personFields()[3].name)
                       && header.value(0) == QLatin1String(personFields()[1].name);
    const QList<int> userKinds = captionKinds(bookCaptions);
    QSet<QString> typed;
    for (const QString &name : header) {
        Column column = roleOf(name, bookCaptions, map, layout.captions);
        if (!mappedRole(name, map))
            giveKind(column, name, userKinds);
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
            layout.unused.append(header.at(c));
    }
    return layout;
}

// One value of a role, in the order it is taken, with its kind (-1 for none).
struct Found {
    int rank = 0;
    QString value;
    int kind = -1;
};

// Per role, the non-empty values of a row in the order they are preferred. Several values in
// one cell, as web address books write them ("a ::: b"), are several values; "* " in a
// value's type column makes it the first, and the type names the value's kind where the
// column's name does not.
QMap<int, QList<Found>> gather(const QStringList &row, const Layout &layout)
{
    QHash<QString, QString> types;
    for (qsizetype c = 0; c < layout.columns.size() && c < row.size(); ++c) {
        if (layout.columns.at(c).role == Role::Type)
            types.insert(layout.columns.at(c).family, row.at(c).trimmed());
    }
    QMap<int, QList<Found>> found;
    for (qsizetype c = 0; c < layout.columns.size() && c < row.size(); ++c) {
        const Column &column = layout.columns.at(c);
        if (column.role == Role::Unused || column.role == Role::Ignored || column.role == Role::Type || row.at(c).isEmpty())
            continue;
        const PersonField *field = fieldOfRole(column.role);
        const bool several = field && field->item;
        const QStringList values = several ? row.at(c).split(QLatin1String(" ::: ")) : QStringList{row.at(c)};
        const QString type = types.value(column.family);
        const bool preferred = type.startsWith(QLatin1Char('*'));
        const int typeKind = field && field->kinded ? kindNamedBy(normalizedName(type)) : -1;
        const int kind = column.kind >= 0 ? column.kind
                         : typeKind >= 0 && valueKinds().at(typeKind).field == field->id ? typeKind : -1;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).trimmed().isEmpty())
                continue;
            const int rank = preferred && i == 0 ? -1 : column.rank * 100 + int(qMin<qsizetype>(i, 99));
            found[int(column.role)].append({rank, values.at(i), kind});
        }
    }
    for (auto &values : found)
        std::stable_sort(values.begin(), values.end(), [](const Found &a, const Found &b) { return a.rank < b.rank; });
    return found;
}

// The columns of one address: the whole of it, else its parts.
struct AddressRoles {
    Role whole, street, city, region, code, country;
};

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
            QString value = field.kinded ? kinded(field) : field.item ? further(field) : first(fieldRole(field));
            if (field.trimmedOnImport)
                value = own(value);
            if (field.addressParts)
                value = address();
            m_person.values.*field.member = value;
        }
        takeKindColumns();
        settleKinds(m_person, m_layout.bookCaptions);
        // Our own export writes a person without names as such; other programs' rows get a
        // key from what they have.
        if (!m_layout.ownExport)
            nameNameless();
    }

private:
    [[nodiscard]] QString first(Role role) const { return m_found.value(int(role)).value(0).value; }
    [[nodiscard]] QString own(const QString &value) const { return m_layout.ownExport ? value : value.trimmed(); }

    [[nodiscard]] QString addressOf(const AddressRoles &roles) const
    {
        const QString whole = first(roles.whole);
        if (!whole.isEmpty())
            return whole;
        QStringList lines;
        for (const Found &street : m_found.value(int(roles.street)))
            lines.append(street.value);
        return PostalAddress::join({lines, first(roles.city), first(roles.region), first(roles.code), first(roles.country)});
    }

    // The home address, else the work address (a company's row gives only that); a work
    // address beside a home address is reported as dropped.
    [[nodiscard]] QString address() const
    {
        const Role postal = fieldRole(fieldOf(FieldId::Postal));
        const AddressRoles home{postal, Role::Street, Role::City, Role::Region, Role::Code, Role::Country};
        const AddressRoles work{Role::WorkAddress, Role::WorkStreet, Role::WorkCity, Role::WorkRegion, Role::WorkCode, Role::WorkCountry};
        QString postalAddress = addressOf(home);
        const QString workAddress = addressOf(work);
        if (postalAddress.isEmpty())
            postalAddress = workAddress;
        else if (!workAddress.isEmpty())
            m_person.report(readerNote(ExchangeNote::What::WorkAddressDropped, 0, workAddress.trimmed()));
        return m_layout.ownExport ? postalAddress : bookLineBreaks(postalAddress);
    }

    // The kinded field's values in the order they are preferred; the first is the field's.
    QString kinded(const PersonField &field)
    {
        QList<Found> values = m_found.value(int(fieldRole(field))) + m_found.value(int(furtherRole(field)));
        std::stable_partition(values.begin(), values.end(), [](const Found &found) { return found.rank < 0; });
        m_person.kindedValues.clear();
        for (const Found &found : std::as_const(values))
            m_person.kindedValues.append({own(found.value), found.kind});
        return values.value(0).value;
    }

    // Empty user fields captioned for the organisation or a kind of their own (a birthday)
    // take it.
    void takeKindColumns()
    {
        for (const PersonField &field : personFields()) {
            QString &value = m_person.values.*field.member;
            if (field.userIndex < 0 || !value.isEmpty())
                continue;
            const int kind = kindNamedBy(normalizedName(m_layout.bookCaptions[size_t(field.userIndex)]));
            if (kind < 0 || valueKinds().at(kind).field)
                continue;
            const QList<Found> kindOnly = m_found.value(int(Role::KindOnly));
            const auto ofKind = std::find_if(kindOnly.begin(), kindOnly.end(), [kind](const Found &found) { return found.kind == kind; });
            value = ofKind != kindOnly.end() ? ofKind->value.trimmed() : QString();
            // A field captioned for companies takes the organisation that names them.
            const bool company = value.isEmpty() && qstrcmp(valueKinds().at(kind).name, "company") == 0;
            if (company)
                value = first(Role::Organisation).trimmed();
            if (!value.isEmpty())
                m_person.userKinds[size_t(field.userIndex)] = kind;
            m_organisationTaken = m_organisationTaken || company;
        }
    }

    // The first value of the field's own and further columns; the others are reported as dropped.
    QString further(const PersonField &field)
    {
        // A value marked as preferred comes first, whichever column it is in.
        QList<Found> values = m_found.value(int(fieldRole(field))) + m_found.value(int(furtherRole(field)));
        std::stable_partition(values.begin(), values.end(), [](const Found &found) { return found.rank < 0; });
        ExchangeNote about = readerNote(ExchangeNote::What::ColumnFurtherDropped);
        about.field = field.id;
        for (qsizetype i = 1; i < values.size(); ++i) {
            if (m_person.reportFull())
                m_person.unreported += int(values.size() - i);
            if (m_person.reportFull())
                break;
            about.value = values.at(i).value.trimmed();
            m_person.dropped.append(about);
        }
        return values.value(0).value;
    }

    // A row without names is named after its full name, else its organisation, as a card
    // would be, else after what it holds; an organisation that did not name it and went into
    // no user field is dropped.
    void nameNameless()
    {
        const PersonRecord &v = m_person.values;
        const QString display = first(fieldRole(fieldOf(FieldId::FullName)));
        const QString organisation = first(Role::Organisation).trimmed();
        const bool unnamed = blankName(v.LastName) && blankName(v.FirstName) && display.trimmed().isEmpty();
        QList<NameSource> steps = {
            {display, NameSource::Split, ExchangeNote::What::NamedFromFullNameColumn},
            {organisation, NameSource::Whole, ExchangeNote::What::NamedFromOrganisationColumn},
        };
        // An address names a person by its first line.
        appendNamingSteps(steps, [&v](const PersonField &field) {
            return field.singleLine ? v.*field.member : (v.*field.member).section(QLatin1String("\r\n"), 0, 0);
        });
        m_named = nameFromFallbacks(m_person, steps);
        if (!organisation.isEmpty() && !unnamed && !m_organisationTaken)
            m_person.report(readerNote(ExchangeNote::What::OrganisationDropped, 0, organisation));
    }

public:
    // Whether the row gave the person a name or any value: a row with nothing usable is no person.
    [[nodiscard]] bool usable() const
    {
        return m_named || std::any_of(personFields().begin(), personFields().end(), [this](const PersonField &field) {
            return field.id != FieldId::FullName && !(m_person.values.*field.member).trimmed().isEmpty();
        });
    }

private:
    const Layout &m_layout;
    ExchangePerson &m_person;
    QMap<int, QList<Found>> m_found;
    bool m_organisationTaken = false;
    bool m_named = true;
};

// Notes each unused column that holds a value in `row` with the fields that `person` left empty
// (all of them when the row made no person).
void noteUnused(const QStringList &row, const Layout &layout, const ExchangePerson *person, QMap<qsizetype, UnusedColumn> &unused)
{
    std::optional<QList<FieldId>> empty;
    for (qsizetype c = 0; c < layout.columns.size() && c < row.size(); ++c) {
        if (layout.columns.at(c).role != Role::Unused || layout.header.at(c).trimmed().isEmpty() || QStringView(row.at(c)).trimmed().isEmpty())
            continue;
        if (!empty) {
            empty.emplace();
            for (const PersonField &field : personFields()) {
                if (field.id != FieldId::FullName && (!person || QStringView(person->values.*field.member).trimmed().isEmpty()))
                    empty->append(field.id);
            }
        }
        UnusedColumn &column = unused[c];
        column.name = layout.header.at(c);
        for (const FieldId id : std::as_const(*empty)) {
            if (!column.emptyBeside.contains(id))
                column.emptyBeside.append(id);
        }
    }
}

// The rows below the header as persons.
void readRows(Table &table, qsizetype header, const Layout &layout, ExchangeRead &result)
{
    int problems = 0;
    QMap<qsizetype, UnusedColumn> unused;
    result.persons.reserve(table.rows.size() - header - 1);
    for (qsizetype r = header + 1; r < table.rows.size(); ++r) {
        QStringList &row = table.rows[r];
        if (row.size() > layout.header.size() && ++problems <= MaxProblems)
            result.problems.append(readerNote(ExchangeNote::What::MoreFieldsThanHeader, table.lines.at(r)));
        // A blank line is no row; a row of separators only is one with nothing in it.
        if (std::all_of(row.begin(), row.end(), [](const QString &value) { return value.isEmpty(); })) {
            if (row.size() > 1)
                result.skippedLines.append(table.lines.at(r));
            continue;
        }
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
        RowReader reader(layout, person);
        reader.read(row);
        if (!reader.usable()) {
            noteUnused(row, layout, nullptr, unused);
            result.skippedLines.append(person.line);
            continue;
        }
        noteUnused(row, layout, &person, unused);
        result.persons.append(std::move(person));
    }
    result.unusedColumns = unused.values();
    if (problems > MaxProblems) {
        ExchangeNote more = readerNote(ExchangeNote::What::CsvMoreProblems);
        more.count = problems - MaxProblems;
        result.problems.append(more);
    }
}

// The name of the field a column fills, as a column map gives it: an address's parts fill the
// postal address; a column of a kind, the user field captioned for it; "" for none.
QString fieldNameOf(const Column &column, const std::array<QString, 3> &bookCaptions)
{
    const QList<int> userKinds = captionKinds(bookCaptions);
    if (column.kind >= 0 && userKinds.contains(column.kind))
        return QString::fromLatin1(personFields()[size_t(FieldId::UserDef1) + userKinds.indexOf(column.kind)].name);
    if (const PersonField *field = fieldOfRole(column.role))
        return QString::fromLatin1(field->name);
    const bool addressPart = column.role >= Role::Street && column.role <= Role::WorkCountry;
    return addressPart ? QString::fromLatin1(fieldOf(FieldId::Postal).name) : QString();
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

Preview preview(QByteArrayView bytes, const std::array<QString, 3> &bookCaptions)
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
    const Layout layout = layoutOf(result.columns, bookCaptions, {});
    for (qsizetype c = 0; c < result.columns.size(); ++c) {
        result.firstValues.append(values.value(c));
        result.recognisedFields.append(result.recognised ? fieldNameOf(layout.columns.at(c), bookCaptions) : QString());
    }
    if (result.recognised)
        result.unused = read(bytes, bookCaptions).unusedColumns;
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
        result.problems.append(readerNote(ExchangeNote::What::NoHeaderRow));
        return result;
    }
    const qsizetype header = headerRow(table, map);
    const Layout layout = layoutOf(table.rows.value(qMax<qsizetype>(header, 0)), bookCaptions, map);
    if (header < 0) {
        result.problems.append(readerNote(ExchangeNote::What::NoNameColumn));
        return result;
    }
    if (header > 0)
        result.problems.append(readerNote(ExchangeNote::What::HeaderBelowTop, table.lines.at(header)));
    for (const ColumnChoice &choice : map) {
        if (!layout.header.contains(choice.column.trimmed()) && !layout.header.contains(choice.column))
            result.problems.append(readerNote(ExchangeNote::What::NoColumn, 0, choice.column));
    }
    if (!layout.unused.isEmpty()) {
        ExchangeNote unused = readerNote(ExchangeNote::What::ColumnsNotUsed);
        unused.items = layout.unused;
        result.problems.append(unused);
    }
    readRows(table, header, layout, result);
    if (result.persons.isEmpty())
        result.problems.append(readerNote(ExchangeNote::What::NoPersonBelowHeader));
    return result;
}

} // namespace CsvFormat
