/*
 * Keeps the tool's help texts and answers the one asked for by command name. Help maps each
 * command name to its text, and the empty name holds the general usage that lists every command.
 * helpText looks a name up and replaces the @FIELDS@ placeholder with the field list that
 * mapFields builds from CsvFormat's mappable fields. Of the texts here, only the import text holds
 * that placeholder. mapFields wraps the list so that it lines up under the right-hand column of
 * the option descriptions.
 */
#include "toolsupport.h"

#include "exchange/csvformat.h"

namespace ToolCommands {

namespace {

// The key is a command name, and the empty QString key holds the text shown for no command. Every
// text ends with a line break. Option descriptions start at column 28: for example, "  -f,
// --format FORMAT" is padded with spaces to that width, and mapFields indents to the same column.
// The strings use C++ escapes, so "\\n" in the add text prints as \n, the two characters a user
// types in --postal. In the import text, the --map line ends with "separated by" and a line break,
// so @FIELDS@ starts a line of its own.
const std::map<QString, QString> Help = {
    {QString(), QStringLiteral(
        "Usage: tollimer-tool COMMAND BOOK [OPTIONS]\n"
        "Reads and changes Tollimer books (.TLM files) without the window.\n\n"
        "Commands:\n"
        "  list BOOK                 the keys, one a line, in the order the window lists them\n"
        "  show BOOK KEY             every field the book shows for one person\n"
        "  add BOOK --last L ...     adds a person, as Add in the window does\n"
        "  edit BOOK KEY --FIELD V   changes fields of a person, as Edit in the window does\n"
        "  remove BOOK KEY...        removes persons, as Remove in the window does\n"
        "  duplicates BOOK           groups of persons who are likely one\n"
        "  merge BOOK KEY KEY...     makes one person of several\n"
        "  export BOOK [OPTIONS]     the persons as vCard or CSV\n"
        "  import BOOK FILE...       adds the persons of vCard or CSV files\n"
        "  check BOOK                looks for damage without changing anything\n"
        "  sync BOOK [URL]           two-way sync with an address book on a CardDAV server\n"
        "  history BOOK              the changes to the book, newest first\n"
        "  undo BOOK                 takes the newest change back\n"
        "  redo BOOK                 makes the newest undone change again\n"
        "  restore BOOK KEY          puts a removed person back\n"
        "  query BOOK TEXT           e-mail addresses for a mail program's address query\n"
        "  conflicts BOOK            what the syncs settled for the server, and taking the book's side\n\n"
        "\"tollimer-tool COMMAND --help\" tells more about each. Every command first puts back a change\n"
        "to BOOK that was cut short; a journal that is not BOOK's own is kept as BOOK-journal.unapplied\n"
        "and named on standard error.\n"
        "Exit status: 0 success, 1 problems found or nothing done, 2 bad usage.\n")},
    {QStringLiteral("list"), QStringLiteral(
        "Usage: tollimer-tool list BOOK\n"
        "Prints the key (\"Last, First\") of every person, one a line, sorted as the window lists them.\n\n"
        "Example:\n  tollimer-tool list Friends.TLM | grep -i smith\n")},
    {QStringLiteral("show"), QStringLiteral(
        "Usage: tollimer-tool show BOOK KEY\n"
        "Prints the fields the book shows for the person with KEY, with the book's captions.\n\n"
        "Example:\n  tollimer-tool show Friends.TLM \"Smith, Anna\"\n")},
    {QStringLiteral("add"), QStringLiteral(
        "Usage: tollimer-tool add BOOK --last L --first F [--postal P] [--email E] [--telephone T]\n"
        "                         [--user1 V] [--user2 V] [--user3 V]\n"
        "Adds a person to BOOK as the window's Add does: the key \"Last, First\" must not be taken, a\n"
        "letter the book's code page lacks goes in as its Latin spelling (told on standard error), and\n"
        "text that still cannot be stored, or is too long for its field, is refused. A field the book\n"
        "hides is refused too. In --postal, \"\\n\" is a line break and \"\\\\\" a backslash.\n"
        "Exit status: 0 added, 1 refused (the key is taken, the book is full, the text cannot be stored).\n\n"
        "Example:\n  tollimer-tool add Friends.TLM --last Smith --first Anna --email anna@example.org \\\n"
        "      --postal \"1 High Street\\nLondon\"\n")},
    {QStringLiteral("edit"), QStringLiteral(
        "Usage: tollimer-tool edit BOOK KEY [--last L] [--first F] [--postal P] [--email E] [--telephone T]\n"
        "                          [--user1 V] [--user2 V] [--user3 V]\n"
        "Changes the person with KEY: each option replaces its field, with the same rules as add.\n"
        "--last and --first change the key, which must not be taken by another person.\n\n"
        "Example:\n  tollimer-tool edit Friends.TLM \"Smith, Anna\" --telephone \"+44 20 7946 0000\"\n")},
    {QStringLiteral("remove"), QStringLiteral(
        "Usage: tollimer-tool remove BOOK KEY...\n"
        "Removes the persons with these keys, each as one change that undo takes back. Every key is\n"
        "looked for first: when one is missing, nobody is removed (exit status 1).\n\n"
        "Example:\n  tollimer-tool remove Friends.TLM \"Smith, Anna\" \"Jones, Bob\"\n")},
    {QStringLiteral("duplicates"), QStringLiteral(
        "Usage: tollimer-tool duplicates BOOK\n"
        "Prints the groups of persons who are likely one, one group a line: their keys in the order the\n"
        "window lists them, separated by tabs, then a tab and why: \"same e-mail\" (case aside), \"same\n"
        "telephone\" (however the number is written; not when the names say these are two people),\n"
        "\"names alike\" (case, accents and spelled-out letters aside, first and last swapped, or an\n"
        "initial against the only first name it begins). Fields the book hides are not compared.\n\n"
        "Example:\n  tollimer-tool duplicates Friends.TLM | cut -f1,2\n")},
    {QStringLiteral("merge"), QStringLiteral(
        "Usage: tollimer-tool merge BOOK KEY KEY... [--keep-from KEY FIELD]...\n"
        "Makes one person of the persons with these keys, as one change that undo takes back: the first\n"
        "KEY's names, and each other field from the first person (in the order given) who has a value\n"
        "for it, unless --keep-from names whose value to keep. FIELD is name (the last and first name\n"
        "together), postal, email, telephone, user1, user2 or user3. Values that differ and are not\n"
        "kept are named on standard error; they stay in the history, and the merged-away persons are\n"
        "listed by \"history --removed\".\n\n"
        "Example:\n  tollimer-tool merge Friends.TLM \"Smith, John\" \"Smith, J.\" --keep-from \"Smith, J.\" email\n")},
    {QStringLiteral("export"), QStringLiteral(
        "Usage: tollimer-tool export BOOK [-f vcard|csv] [--vcard-version 4.0|3.0] [--separator comma|semicolon]\n"
        "                            [--key KEY] [-o FILE]\n"
        "Writes every person, in the order the window lists them, or the one with KEY, to standard\n"
        "output or FILE (\"-\" is standard output).\n"
        "  -f, --format FORMAT       vcard (the default) or csv\n"
        "      --vcard-version V     4.0 (the default) or 3.0\n"
        "      --separator SEP       CSV's separator: comma (the default) or semicolon, as spreadsheets\n"
        "                            expect where decimals are written with a comma\n"
        "  -k, --key KEY             only this person\n"
        "  -o, --output FILE         write FILE instead of standard output\n\n"
        "Examples:\n  tollimer-tool export Friends.TLM -o friends.vcf\n"
        "  tollimer-tool export Friends.TLM -f csv > friends.csv\n")},
    {QStringLiteral("import"), QStringLiteral(
        "Usage: tollimer-tool import BOOK FILE... [-f vcard|csv] [--map MAP] [--encoding NAME] [--dry-run] [-v]\n"
        "Adds the persons of each FILE (\"-\" is standard input) to BOOK, which is created when missing.\n"
        "The format follows the file's extension (.vcf, .csv) or its content unless -f names it.\n"
        "A person whose key the book already has is refused. All persons are added, or none.\n"
        "What was refused, changed or dropped on the way is told on standard error.\n"
        "  -f, --format FORMAT       vcard or csv, for every FILE\n"
        "  -m, --map MAP             CSV columns and the fields they fill, \"Column=Field\" separated by\n"
        "@FIELDS@; an empty field skips the column\n"
        "  -e, --encoding NAME       the text encoding of every FILE (windows-1251, macintosh, KOI8-R, ...);\n"
        "                            without it, a file that is not UTF-8 is read in the encoding it reads best in\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "  -v, --verbose             tell the summary also when all went well\n\n"
        "Examples:\n  tollimer-tool import Friends.TLM phone.vcf\n"
        "  tollimer-tool import --dry-run Friends.TLM contacts.csv\n"
        "  tollimer-tool import Friends.TLM kontakte.csv --map \"Vorname=FirstName,Nachname=LastName\"\n")},
    {QStringLiteral("check"), QStringLiteral(
        "Usage: tollimer-tool check BOOK\n"
        "Reads BOOK and reports a count that the file cannot hold, empty and duplicate keys, and bytes\n"
        "that belong to no person, control characters (NUL, ESC, CR, LF, ...) in fields that hold\n"
        "one line, and bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) in any field\n"
        "or caption. Changes nothing. Exit status 1 when problems were found.\n\n"
        "Example:\n  tollimer-tool check Friends.TLM && echo fine\n")},
    {QStringLiteral("query"), QStringLiteral(
        "Usage: tollimer-tool query BOOK TEXT\n"
        "Answers a mail program's address query: every person whose key (\"Last, First\") or e-mail\n"
        "address holds TEXT, without regard to case or accents (a TEXT in another script in the Latin\n"
        "spelling the book stores when it is typed), as a line \"ADDRESS<TAB>First Last<TAB>\",\n"
        "in the order the window lists them, after a first line that the mail program skips. Persons\n"
        "without an e-mail address, and every person of a book that hides e-mail addresses, are left\n"
        "out. An empty TEXT answers every address.\n"
        "Exit status: 0 something found, 1 nothing found, 2 bad usage.\n\n"
        "Example, in the mail program's configuration:\n"
        "  set query_command = \"tollimer-tool query ~/Friends.TLM %s\"\n")},
    {QStringLiteral("sync"), QStringLiteral(
        "Usage: tollimer-tool sync BOOK [URL] [--user NAME] [--password-file FILE] [--dry-run] [--insecure-http]\n"
        "                          [--allow-mass-removal] [--send-back] [-v]\n"
        "Makes BOOK and an address book on a CardDAV server the same, both ways. URL, the server's or the\n"
        "address book's address, is needed the first time; it is kept in BOOK-sync beside the book with the\n"
        "user name. The book is created when missing. The password comes from FILE (its first line), from\n"
        "the environment variable TOLLIMER_PASSWORD, or from the desktop's keyring; a URL holding a\n"
        "password is refused (a user name in it stands for --user).\n"
        "A person changed on both sides keeps both changes; where both changed the same field the\n"
        "server's value goes into the book and the book's is kept in BOOK-conflicts.vcf.\n"
        "  -u, --user NAME           the user name on the server\n"
        "      --password-file FILE  read the password from FILE\n"
        "  -n, --dry-run             tell what would happen; change nothing\n"
        "      --insecure-http       allow plain http to this server (the password and the contacts\n"
        "                            travel unencrypted); loopback addresses need no permission\n"
        "      --allow-mass-removal  let the sync remove most of the persons it synchronized before: from the\n"
        "                            book when the server no longer has them (it may have lost them), from\n"
        "                            the server when they were removed from the book; without it such a\n"
        "                            sync stops and changes nothing\n"
        "      --send-back           the persons whose cards the server no longer has stay in the book and\n"
        "                            are sent to the server again\n"
        "Exit status: 0 in sync, 1 conflicts or refusals reported, 2 bad usage, server unreachable or\n"
        "login refused.\n\n"
        "Examples:\n  tollimer-tool sync Friends.TLM https://dav.example.org/ --user anna\n"
        "  tollimer-tool sync Friends.TLM\n")},
    {QStringLiteral("history"), QStringLiteral(
        "Usage: tollimer-tool history BOOK [--removed | --clear]\n"
        "Prints the changes kept in BOOK-history, newest first: when (UTC), what, and the keys it touched,\n"
        "one change a line, separated by tabs.\n"
        "  -r, --removed             the persons that left the book (by Remove, Undo or sync) instead:\n"
        "                            when, how, their key; \"restore\" puts one back\n"
        "      --clear               empties the history (it holds removed persons' data)\n\n"
        "Examples:\n  tollimer-tool history Friends.TLM | head\n"
        "  tollimer-tool history Friends.TLM --removed\n")},
    {QStringLiteral("undo"), QStringLiteral(
        "Usage: tollimer-tool undo BOOK\n"
        "Takes the newest change back, as Undo in the window does, and prints what it undid. Only where\n"
        "the book still holds what that change left: when another program changed those persons since,\n"
        "it tells which and changes nothing (exit status 1).\n\n"
        "Example:\n  tollimer-tool undo Friends.TLM\n")},
    {QStringLiteral("redo"), QStringLiteral(
        "Usage: tollimer-tool redo BOOK\n"
        "Makes the newest undone change again, with the same check as undo.\n\n"
        "Example:\n  tollimer-tool redo Friends.TLM\n")},
    {QStringLiteral("restore"), QStringLiteral(
        "Usage: tollimer-tool restore BOOK KEY\n"
        "Puts the person with KEY that left the book most recently back. When another person has the\n"
        "key now, the restored one is named \"KEY (2)\" (or 3, 4...).\n\n"
        "Example:\n  tollimer-tool restore Friends.TLM \"Smith, Anna\"\n")},
    {QStringLiteral("conflicts"), QStringLiteral(
        "Usage: tollimer-tool conflicts BOOK [--keep-mine KEY]\n"
        "Lists the conflicts kept in BOOK-conflicts.vcf: each person and field that both sides changed,\n"
        "with the book's value then and the value the book holds now (the server's).\n"
        "  --keep-mine KEY           write the book's values of KEY's latest conflict back into the book;\n"
        "                            the next sync sends them to the server. The file stays as it is.\n"
        "Exit status: 0 done (or no conflicts), 1 the book could not take the values, 2 bad usage.\n\n"
        "Examples:\n  tollimer-tool conflicts Friends.TLM\n"
        "  tollimer-tool conflicts Friends.TLM --keep-mine \"Smith, Anna\"\n")},
};

// The fields a column map may name, wrapped as the help's right column.
QString mapFields()
{
    // Twenty-eight spaces, the column at which the help texts' option descriptions begin, so every
    // line of the field list sits under the --map description.
    const QString indent(28, QLatin1Char(' '));
    // The first line finishes the --map sentence that ends with "separated by" just before the
    // placeholder. Fields follow on the same line while they fit.
    QString text = indent + QStringLiteral("commas; fields:");
    // This is the index in text where the current line starts, so text.size() - lineStart is that
    // line's length so far, indent included.
    qsizetype lineStart = 0;
    // The fields keep the order CsvFormat gives them. An empty list leaves only the first line,
    // which ends in "fields:".
    const QStringList fields = CsvFormat::mappableFields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // Every item but the last carries its comma, so the list reads "A, B, C". The help text's
        // "; an empty field skips the column" then follows the last item directly.
        const QString item = fields.at(i) + (i + 1 < fields.size() ? QStringLiteral(",") : QString());
        // A line may reach 92 characters, counting the space that would precede the item. For
        // example, a line of 85 characters and the item "LastName," (9 characters) give 85 + 1 + 9
        // = 95, which is over 92, so the item starts a new line. An item longer than an indented
        // line can hold still gets a line of its own that runs past 92.
        if (text.size() - lineStart + 1 + item.size() > 92) {
            text += QLatin1Char('\n');
            // lineStart now points just past the line break, so the next check measures the new
            // line from the start of its indent.
            lineStart = text.size();
            // A wrapped line starts with the indent and then the item, with no space between,
            // because the indent already separates it.
            text += indent + item;
        } else {
            // An item that fits joins the current line after a single space.
            text += QLatin1Char(' ') + item;
        }
    }
    // There is no trailing line break, because the help text continues after the placeholder on
    // the same line.
    return text;
}

} // namespace

// Answers the help for command, or a null QString for a name that Help lacks; passing QString()
// gives the general usage. mapFields runs on every successful lookup, even though only a text
// holding @FIELDS@ changes.
QString helpText(const QString &command)
{
    // Uses find because Help is const and has no operator[]; an unknown name just misses, and
    // nothing is added to the map.
    const auto found = Help.find(command);
    // The text is copied out of the const map before replace, because replace changes its own
    // string in place.
    return found == Help.end() ? QString() : QString(found->second).replace(QLatin1String("@FIELDS@"), mapFields());
}

} // namespace ToolCommands
