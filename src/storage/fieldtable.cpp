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
// published export layouts give them, and Yahoo Mail's ("First", "Last", "Home").

// The names, which make the key.
std::array<PersonField, 3> nameRows()
{
    return {{
        {.id = FieldId::FullName, .name = "FullName", .layout = FullName, .member = &PersonRecord::FullName,
         .singleLine = true, .personName = true, .shownOrder = -1,
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Full Name (first and last)"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "full name"),
         .csvNames = {"name", "displayname", "fullname", "formattedname", "anzeigename", "vollständigername", "nomàafficher",
                     "nomcomplet", "nombrequesemostrará", "nombrecompleto", "nomevisualizzato", "nomecompleto",
                     "weergavenaam", "volledigenaam", "nomedeexibição", "nomeaapresentar"},
         .search = SearchUse::Always},
        {.id = FieldId::LastName, .name = "LastName", .layout = LastName, .member = &PersonRecord::LastName,
         .singleLine = true, .personName = true, .shownOrder = 0,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "Last Name:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Last Name"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "last name"),
         .vcard = {"N", 0, 5}, .trimmedOnImport = true,
         .csvNames = {"lastname", "surname", "familyname", "last", "nachname", "familienname", "nom", "nomdefamille",
                     "apellidos", "apellido", "cognome", "achternaam", "sobrenome", "apelido", "últimonome"},
         .syncMapped = true, .duplicates = DuplicateRule::NameAlike},
        {.id = FieldId::FirstName, .name = "FirstName", .layout = FirstName, .member = &PersonRecord::FirstName,
         .singleLine = true, .personName = true, .shownOrder = 1,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "First Name:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "First Name"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "first name"),
         .vcard = {"N", 1, 5}, .trimmedOnImport = true,
         .csvNames = {"firstname", "givenname", "forename", "first", "vorname", "prénom", "nombre", "nome", "voornaam",
                     "primeironome", "nomepróprio"},
         .syncMapped = true, .duplicates = DuplicateRule::NameAlike},
    }};
}

// The postal address, the e-mail address and the telephone number, each with a show flag.
std::array<PersonField, 3> contactRows()
{
    return {{
        {.id = FieldId::Postal, .name = "Postal", .layout = Postal, .member = &PersonRecord::Postal,
         .show = &BookHeader::ShowPostal, .showLayout = ShowPostal, .shownOrder = 2,
         .dialogCaption = QT_TRANSLATE_NOOP("PersonForm", "Postal Address:"),
         .columnCaption = QT_TRANSLATE_NOOP("ColumnMapForm", "Postal Address"),
         .label = QT_TRANSLATE_NOOP("ExchangePerson", "postal address"),
         .namingItem = QT_TRANSLATE_NOOP("ExchangePerson", "the address"), .namingRank = 3,
         // The whole address in the street part keeps its lines as the user typed them.
         .addressParts = true, .vcard = {"ADR", 2, 7},
         .csvNames = {"postal", "postaladdress", "address", "address1formatted", "homeaddressformatted"},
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
                     "emailadres", "endereçodeemail", "endereçodecorreioeletrónico", "endereçodecorreioeletrônico"},
         .csvFurtherNames = {"secondemail", "secondaryemail", "email2", "email2address", "email3address", "otheremail",
                     "alternateemail1", "alternateemail2", "email2adresse", "email3adresse", "sekundäreemailadresse",
                     "adresseélectroniquesecondaire", "adressedemessagerie2", "direccióndecorreoelectrónico2",
                     "correoelectrónicosecundario", "indirizzoemail2", "emailadres2", "endereçodeemail2"},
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
                     "telefonecomercial", "telefone"},
         .csvFurtherNames = {"homephone2", "businessphone2", "work", "other", "yahoophone", "otherphone", "pager", "pagernumber",
                     "homefax", "businessfax", "faxnumber", "fax"},
         .csvNumbered = "phone", .syncMapped = true, .search = SearchUse::WhenShown,
         .searchMatch = SearchMatch::Digits, .duplicates = DuplicateRule::SameDigits},
    }};
}

// The three fields whose captions the user gives.
std::array<PersonField, 3> userRows()
{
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

const std::array<PersonField, FieldCount> &personFields()
{
    static const std::array<PersonField, FieldCount> fields = [] {
        std::array<PersonField, FieldCount> all;
        auto next = all.begin();
        for (const std::array<PersonField, 3> &part : {nameRows(), contactRows(), userRows()})
            next = std::copy(part.cbegin(), part.cend(), next);
        return all;
    }();
    return fields;
}

const PersonField &fieldOf(FieldId id)
{
    // The rows stand in the order of the ids.
    const PersonField &field = personFields()[size_t(id)];
    Q_ASSERT(field.id == id);
    return field;
}

const PersonField *fieldOf(QString PersonRecord::*member)
{
    for (const PersonField &field : personFields()) {
        if (field.member == member)
            return &field;
    }
    return nullptr;
}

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

QString PersonField::reportLabel() const
{
    if (userIndex >= 0)
        return QCoreApplication::translate("ExchangePerson", "user-defined field %1").arg(userIndex + 1);
    return QCoreApplication::translate("ExchangePerson", label);
}

QString fieldLabel(QString PersonRecord::*member)
{
    const PersonField *field = fieldOf(member);
    return (field ? *field : fieldOf(FieldId::FullName)).reportLabel();
}
