/*
 * Holds the table of person fields that the rest of the program reads. Each row gives one stored
 * field's layout, record member, show flag, captions, labels, import column names, vCard mapping,
 * and search and duplicate rules; a second list gives the kinds a value may carry. The rows are
 * built in three parts and joined once into personFields(). Every other lookup is derived from
 * that array: by id, member or name, dialog order, naming order and user fields. The derived lists
 * are built once on first call and hold pointers into it. Strings are only marked for translation
 * here and are translated where they are shown.
 */
#include "fieldtable.h"

#include <QCoreApplication>

#include <algorithm>

using namespace BookFormat;

namespace {

// The rows, in file order, in three parts.
//
// The column names of the common address books and mail programs besides our own: English,
// and those that Microsoft Outlook's and Mozilla Thunderbird's CSV export write in their
// German, French, Spanish, Italian, Dutch and Portuguese editions, as those programs'
// published export layouts give them, and Yahoo Mail's ("First", "Last", "Home"); the
// numbered sections of a web mail export ("Section 1 - Email"); the common German column
// names of club and phone lists ("Rufname", "Mail privat", "Handynummer"); a Russian-language
// mail program's ("Имя", "Фамилия", "Адрес эл. почты").

// The names, which make the key.
std::array<PersonField, 3> nameRows()
{
    // The full name has shownOrder -1, so dialogOrder leaves it out, and it has no dialog caption;
    // it is always searched. Last and first name carry the NameAlike duplicate rule and are
    // trimmed on import. Column names are written lower case with letters and digits only, as in
    // "vollständigername".
    return {{
        {.id = FieldId::FullName, .name = "FullName", .layout = FullName, .member = &PersonRecord::FullName,
         .singleLine = true, .personName = true, .shownOrder = -1,
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Full Name (first and last)"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "full name"),
         .csvNames = {"name", "displayname", "fullname", "formattedname", "anzeigename", "vollständigername", "nomàafficher",
                     "nomcomplet", "nombrequesemostrará", "nombrecompleto", "nomevisualizzato", "nomecompleto",
                     "weergavenaam", "volledigenaam", "nomedeexibição", "nomeaapresentar", "полноеимя",
                     "отображаемоеимя", "фио"},
         .search = SearchUse::Always},
        {.id = FieldId::LastName, .name = "LastName", .layout = LastName, .member = &PersonRecord::LastName,
         .singleLine = true, .personName = true, .shownOrder = 0,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "Last Name:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Last Name"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "last name"),
         .vcard = {"N", 0, 5}, .trimmedOnImport = true,
         .csvNames = {"lastname", "surname", "familyname", "last", "nachname", "familienname", "nom", "nomdefamille",
                     "apellidos", "apellido", "cognome", "achternaam", "sobrenome", "apelido", "últimonome", "фамилия"},
         .syncMapped = true, .duplicates = DuplicateRule::NameAlike},
        {.id = FieldId::FirstName, .name = "FirstName", .layout = FirstName, .member = &PersonRecord::FirstName,
         .singleLine = true, .personName = true, .shownOrder = 1,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "First Name:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "First Name"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "first name"),
         .vcard = {"N", 1, 5}, .trimmedOnImport = true,
         .csvNames = {"firstname", "givenname", "forename", "first", "vorname", "prénom", "nombre", "nome", "voornaam",
                     "primeironome", "nomepróprio", "rufname", "имя"},
         .syncMapped = true, .duplicates = DuplicateRule::NameAlike},
    }};
}

// The postal address, the e-mail address and the telephone number, each with a show flag.
std::array<PersonField, 3> contactRows()
{
    // Each row here names a BookHeader show member and its layout, so a book can hide it.
    // shownOrder puts telephone (3) before e-mail (4) in the dialog, although e-mail comes first
    // in the file, and namingRank orders e-mail, telephone, address. Only the telephone is kinded,
    // searched by digits and compared by digits for duplicates; e-mail is compared by its text.
    // The postal address alone is not single-line.
    return {{
        {.id = FieldId::Postal, .name = "Postal", .layout = Postal, .member = &PersonRecord::Postal,
         .show = &BookHeader::ShowPostal, .showLayout = ShowPostal, .shownOrder = 2,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "Postal Address:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Postal Address"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "postal address"),
         .namingItem = QT_TRANSLATE_NOOP("ExchangePerson", "the address"), .namingRank = 3,
         // The whole address in the street part keeps its lines as the user typed them.
         .addressParts = true, .vcard = {"ADR", 2, 7},
         .csvNames = {"postal", "postaladdress", "address", "address1formatted", "homeaddressformatted", "section1address",
                     "anschrift", "privatanschrift", "adresse", "адрес", "домашнийадрес"},
         .syncMapped = true, .search = SearchUse::WhenShown},
        {.id = FieldId::Email, .name = "Email", .layout = Email, .member = &PersonRecord::Email,
         .singleLine = true, .show = &BookHeader::ShowEmail, .showLayout = ShowEmail,
         .shownOrder = 4, .optionalRow = true,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "EMail Address:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "EMail Address"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "e-mail"),
         .item = QT_TRANSLATE_NOOP("ExchangePerson", "e-mail address"),
         .namingItem = QT_TRANSLATE_NOOP("ExchangePerson", "the e-mail address"), .namingRank = 1,
         .vcard = {"EMAIL"}, .trimmedOnImport = true,
         .csvNames = {"email", "emailaddress", "primaryemail", "email1", "email1value", "emailaddress1", "mail",
                     "emailadresse", "primäreemailadresse", "adressedemessagerie", "adresseélectroniqueprincipale",
                     "courriel", "direccióndecorreoelectrónico", "correoelectrónico", "correoelectrónicoprincipal",
                     "indirizzoemail", "indirizzopostaelettronica", "indirizzodipostaelettronica", "postaelettronica",
                     "emailadres", "endereçodeemail", "endereçodecorreioeletrónico", "endereçodecorreioeletrônico",
                     "section1email", "mailprivat", "emailprivat", "privateemail", "адресэлпочты", "электроннаяпочта",
                     "эпочта"},
         .csvFurtherNames = {"secondemail", "secondaryemail", "email2", "email2address", "email3address", "otheremail",
                     "alternateemail1", "alternateemail2", "email2adresse", "email3adresse", "sekundäreemailadresse",
                     "adresseélectroniquesecondaire", "adressedemessagerie2", "direccióndecorreoelectrónico2",
                     "correoelectrónicosecundario", "indirizzoemail2", "emailadres2", "endereçodeemail2",
                     "mailgeschäftlich", "emailgeschäftlich", "maildienstlich", "emaildienstlich",
                     "дополнительныйадресэлпочты", "рабочийадресэлпочты"},
         .csvNumbered = "email", .syncMapped = true, .search = SearchUse::WhenShown,
         .duplicates = DuplicateRule::SameText},
        {.id = FieldId::Telephone, .name = "Telephone", .layout = Telephone, .member = &PersonRecord::Telephone,
         .singleLine = true, .show = &BookHeader::ShowTelephone, .showLayout = ShowTelephone,
         .shownOrder = 3, .optionalRow = true,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "Telephone:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Telephone"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "telephone"),
         .item = QT_TRANSLATE_NOOP("ExchangePerson", "telephone number"),
         .namingItem = QT_TRANSLATE_NOOP("ExchangePerson", "the telephone number"), .namingRank = 2,
         .vcard = {"TEL", 0, 1, "tel:"}, .trimmedOnImport = true,
         .csvNames = {"telephone", "phone", "phonenumber", "telephonenumber", "mobilephone", "mobile", "mobilenumber",
                     "cellphone", "cellularnumber", "phone1value", "homephone", "primaryphone", "businessphone",
                     "workphone", "home", "mobiltelefon", "telefonprivat", "telprivat", "mobiltelnr",
                     "telefongeschäftlich", "teldienstlich", "telefon", "télmobile", "téléphonemobile", "portable",
                     "téléphonedomicile", "télpersonnel", "téléphonebureau", "télprofessionnel", "téléphone",
                     "teléfonomóvil", "móvil", "teléfonoparticular", "teléfonodeltrabajo", "teléfono", "cellulare",
                     "telefonoabitazione", "telefonoufficio", "telefono", "mobieletelefoon", "mobiel", "telefoonthuis",
                     "telefoonopwerk", "telefoon", "telefonecelular", "telemóvel", "celular", "telefoneresidencial",
                     "telefonecomercial", "telefone", "section1phone", "handynummer", "handy", "mobilnummer",
                     "telefonnummer", "festnetz", "мобильныйтелефон", "сотовыйтелефон", "домашнийтелефон", "рабочийтелефон",
                     "телефон"},
         .csvFurtherNames = {"homephone2", "businessphone2", "work", "other", "yahoophone", "otherphone", "pager", "pagernumber",
                     "homefax", "businessfax", "faxnumber", "fax", "faxprivat", "faxgeschäftlich", "telefax", "факс", "пейджер"},
         .csvNumbered = "phone", .kinded = true, .syncMapped = true, .search = SearchUse::WhenShown,
         .searchMatch = SearchMatch::Digits, .duplicates = DuplicateRule::SameDigits},
    }};
}

// The three fields whose captions the user gives.
std::array<PersonField, 3> userRows()
{
    // userIndex 0 to 2 ties each row to its slot in userFields(), and caption points at the header
    // member that holds the user's caption. These rows have no label, so reportLabel numbers them.
    // shownOrder 5 to 7 puts them last in the dialog.
    return {{
        {.id = FieldId::UserDef1, .name = "UserDef1", .layout = UserDef1, .member = &PersonRecord::UserDef1,
         .singleLine = true, .show = &BookHeader::ShowUserDef1, .showLayout = ShowUserDef1,
         .caption = &BookHeader::UserDef1Caption, .captionLayout = UserDef1Caption,
         .userIndex = 0, .shownOrder = 5, .optionalRow = true,
         .vcard = {"X-TOLLIMER-USERDEF1"}, .syncMapped = true, .search = SearchUse::WhenShown},
        {.id = FieldId::UserDef2, .name = "UserDef2", .layout = UserDef2, .member = &PersonRecord::UserDef2,
         .singleLine = true, .show = &BookHeader::ShowUserDef2, .showLayout = ShowUserDef2,
         .caption = &BookHeader::UserDef2Caption, .captionLayout = UserDef2Caption,
         .userIndex = 1, .shownOrder = 6, .optionalRow = true,
         .vcard = {"X-TOLLIMER-USERDEF2"}, .syncMapped = true, .search = SearchUse::WhenShown},
        {.id = FieldId::UserDef3, .name = "UserDef3", .layout = UserDef3, .member = &PersonRecord::UserDef3,
         .singleLine = true, .show = &BookHeader::ShowUserDef3, .showLayout = ShowUserDef3,
         .caption = &BookHeader::UserDef3Caption, .captionLayout = UserDef3Caption,
         .userIndex = 2, .shownOrder = 7, .optionalRow = true,
         .vcard = {"X-TOLLIMER-USERDEF3"}, .syncMapped = true, .search = SearchUse::WhenShown},
    }};
}

} // namespace

// The rows of the three parts in file order: names, contact rows, then user rows. fieldOf(FieldId)
// indexes this array by id, so the order of the parts must follow the order of the ids.
const std::array<PersonField, FieldCount> &personFields()
{
    // Built once on the first call with thread-safe static initialisation; the pointers the other
    // lookups hand out point into this array and stay valid for the life of the program.
    static const std::array<PersonField, FieldCount> fields = [] {
        std::array<PersonField, FieldCount> all;
        auto next = all.begin();
        // Each part is copied after the one before; next marks where the following part starts.
        for (const std::array<PersonField, 3> &part : {nameRows(), contactRows(), userRows()})
            next = std::copy(part.cbegin(), part.cend(), next);
        return all;
    }();
    return fields;
}

// A constant-time lookup that trusts the row order; the assertion catches a row out of place only
// in debug builds.
const PersonField &fieldOf(FieldId id)
{
    // The rows stand in the order of the ids.
    const PersonField &field = personFields()[size_t(id)];
    Q_ASSERT(field.id == id);
    return field;
}

// A linear search by record member; null when no row names it.
const PersonField *fieldOf(QString PersonRecord::*member)
{
    for (const PersonField &field : personFields()) {
        if (field.member == member)
            return &field;
    }
    return nullptr;
}

// Compares with the row's ASCII name exactly and case-sensitively, so "Email" matches and "email"
// does not; null when none does.
const PersonField *fieldNamed(QStringView name)
{
    for (const PersonField &field : personFields()) {
        if (name == QLatin1String(field.name))
            return &field;
    }
    return nullptr;
}

const QList<const PersonField *> &dialogOrder()
{
    // Rows with a shownOrder of 0 or more, lowest first: last name, first name, postal address,
    // telephone, e-mail, then the three user fields. The shownOrder values are distinct, so the
    // unstable sort still gives one order.
    static const QList<const PersonField *> shown = [] {
        QList<const PersonField *> list;
        for (const PersonField &field : personFields()) {
            if (field.shownOrder >= 0)
                list.append(&field);
        }
        std::sort(list.begin(), list.end(), [](const PersonField *a, const PersonField *b) { return a->shownOrder < b->shownOrder; });
        return list;
    }();
    return shown;
}

const QList<const PersonField *> &namingFields()
{
    // Rows with a namingRank above zero, lowest rank first: e-mail (1), telephone (2), postal
    // address (3).
    static const QList<const PersonField *> naming = [] {
        QList<const PersonField *> list;
        for (const PersonField &field : personFields()) {
            if (field.namingRank > 0)
                list.append(&field);
        }
        std::sort(list.begin(), list.end(), [](const PersonField *a, const PersonField *b) { return a->namingRank < b->namingRank; });
        return list;
    }();
    return naming;
}

const std::array<UserField, 3> &userFields()
{
    // Slot i holds the member, caption and show pointers of the row whose userIndex is i. Rows
    // with a negative userIndex are skipped, and a slot that no row fills stays value-initialised.
    static const std::array<UserField, 3> fields = [] {
        std::array<UserField, 3> users{};
        for (const PersonField &field : personFields()) {
            if (field.userIndex >= 0)
                users[size_t(field.userIndex)] = {field.member, field.caption, field.show};
        }
        return users;
    }();
    return fields;
}

const QList<ValueKind> &valueKinds()
{
    // Each kind gives its name, the field it belongs to (none for company and birthday),
    // lower-case word fragments that name it in a column, the vCard types that kindOfVCardType
    // compares, and a plural label. Company and birthday carry a vCard property instead of types.
    // The order matters, since kindNamedBy takes the first kind that matches.
    static const QList<ValueKind> kinds = {
        {"fax", FieldId::Telephone, {"fax", "факс"}, {"FAX"}, QT_TRANSLATE_NOOP("ExchangePerson", "fax numbers")},
        {"pager", FieldId::Telephone, {"pager", "piepser", "пейджер"}, {"PAGER"},
         QT_TRANSLATE_NOOP("ExchangePerson", "pager numbers")},
        {"mobile", FieldId::Telephone,
         {"mobil", "cell", "handy", "portable", "móvil", "movil", "celular", "cellulare", "telemóvel", "gsm", "мобил", "сотов"},
         {"CELL"}, QT_TRANSLATE_NOOP("ExchangePerson", "mobile numbers")},
        {"work", FieldId::Telephone,
         {"work", "business", "office", "geschäft", "dienst", "büro", "arbeit", "bureau", "professionnel", "travail",
          "trabajo", "ufficio", "lavoro", "werk", "zakelijk", "comercial", "trabalho", "рабоч", "служеб"},
         {"WORK"}, QT_TRANSLATE_NOOP("ExchangePerson", "work telephone numbers")},
        {"home", FieldId::Telephone,
         {"home", "privat", "zuhause", "domicile", "personnel", "maison", "particular", "abitazione", "thuis", "privé",
          "residencial", "домашн", "личн"},
         {"HOME"}, QT_TRANSLATE_NOOP("ExchangePerson", "home telephone numbers")},
        {"company", std::nullopt,
         {"company", "organization", "organisation", "firma", "unternehmen", "société", "entreprise", "empresa",
          "compañía", "società", "azienda", "bedrijf", "organisatie", "organização", "организац", "компани"},
         {}, QT_TRANSLATE_NOOP("ExchangePerson", "organisations"), "ORG"},
        {"birthday", std::nullopt,
         {"birthday", "dateofbirth", "geburtstag", "geburtsdatum", "anniversaire", "datedenaissance", "cumpleaños",
          "fechadenacimiento", "compleanno", "datadinascita", "verjaardag", "geboortedatum", "aniversário",
          "datadenascimento", "деньрождения", "датарождения"},
         {}, QT_TRANSLATE_NOOP("ExchangePerson", "birthdays"), "BDAY"},
    };
    return kinds;
}

// Answers the index into valueKinds() of the first kind whose fragment the name contains, or -1.
// The match is a case-sensitive substring test and every fragment is lower case, so only a
// lower-case name can match.
int kindNamedBy(const QString &name)
{
    // "Work e-mail", "Homepage", "Privatadresse": another field, or none the book keeps.
    static const QStringList others = {"mail", "homepage", "web", "url", "site", "address", "adress", "adres", "straße",
                                       "street", "почт", "адрес", "сайт"};
    // The exclusions are tested first: "homepage" contains "home" but answers -1, as does
    // "workemail" for its "mail". An empty name also answers -1.
    if (name.isEmpty() || std::any_of(others.begin(), others.end(), [&name](const QString &w) { return name.contains(w); }))
        return -1;
    const QList<ValueKind> &kinds = valueKinds();
    // The first match wins: "faxprivat" holds both "fax" and "privat", and fax at index 0 comes
    // before home at index 4.
    for (qsizetype k = 0; k < kinds.size(); ++k) {
        const QStringList &words = kinds.at(k).words;
        if (std::any_of(words.begin(), words.end(), [&name](const QString &w) { return name.contains(w); }))
            return int(k);
    }
    return -1;
}

int kindOfVCardType(const QByteArray &type)
{
    // Trimmed and upper-cased before an exact comparison, so " cell " finds the mobile kind at
    // index 2. Company and birthday have no types and never match here.
    const QString upper = QString::fromLatin1(type.trimmed().toUpper());
    const QList<ValueKind> &kinds = valueKinds();
    for (qsizetype k = 0; k < kinds.size(); ++k) {
        if (kinds.at(k).vcardTypes.contains(upper))
            return int(k);
    }
    return -1;
}

QString PersonField::reportLabel() const
{
    // User rows have no label of their own, so they are numbered from 1: userIndex 2 gives
    // "user-defined field 3". Other rows translate at call time the label that was only marked for
    // translation, in the same context.
    if (userIndex >= 0)
        return QCoreApplication::translate("ExchangePerson", "user-defined field %1").arg(userIndex + 1);
    return QCoreApplication::translate("ExchangePerson", label);
}

QString fieldLabel(QString PersonRecord::*member)
{
    const PersonField *field = fieldOf(member);
    // A member that has no row falls back to the full name's label.
    return (field ? *field : fieldOf(FieldId::FullName)).reportLabel();
}
