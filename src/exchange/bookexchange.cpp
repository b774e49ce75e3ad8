/*
 * Exports read the book's persons once, keep each person's text and where it ends in one buffer,
 * then copy the texts out in key order. Imports read and decode every file before the book is
 * locked. Inside AddBatch, Chooser encodes each read person into a scratch slot to learn its
 * stored key, refuses keys already taken and adjusts the header. The batch then encodes the chosen
 * persons again as the slots are written. The Summary gathers notes all along, and the hidden
 * fields are worked out last, against the header as the import left it.
 */
#include "bookexchange.h"

#include "storage/codepage.h"
#include "storage/keyorder.h"
#include "csvformat.h"
#include "filetext.h"
#include "vcardgroups.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>

namespace BookExchange {

std::optional<Format> formatNamed(const QString &name)
{
    // Compared in lower case, so "VCF" and "vCard" both name a format.
    const QString lower = name.toLower();
    if (lower == QLatin1String("vcard") || lower == QLatin1String("vcf"))
        return Format::VCard;
    if (lower == QLatin1String("csv"))
        return Format::Csv;
    return std::nullopt;
}

Format guessFormat(const QString &path, QByteArrayView bytes)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return Format::VCard;
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    // Only the head is examined; a file shorter than DetectionHeadSize is taken whole, e.g. a
    // 100-byte file gives all 100 bytes.
    const QByteArrayView start = bytes.first(qMin<qsizetype>(bytes.size(), DetectionHeadSize));
    if (const std::optional<Format> detected = detectExchangeFile(start))
        return *detected;
    // The last resort: BEGIN:VCARD anywhere in the head, matched in upper case so "begin:vcard"
    // counts too, makes a vCard; anything else is CSV, so this never returns none.
    return start.toByteArray().toUpper().contains("BEGIN:VCARD") ? Format::VCard : Format::Csv;
}

std::optional<Format> detectExchangeFile(QByteArrayView head)
{
    QByteArray converted;
    // The returned view can refer to `converted`, so `converted` must stay alive as long as `text`
    // is used.
    QByteArrayView text = FileText::utf8(head, converted);
    // Leading blank lines and indentation are skipped so that a card after empty lines is still
    // recognised.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text = text.sliced(1);
    constexpr QByteArrayView Begin("BEGIN:VCARD");
    // Only the first eleven bytes are upper-cased and compared, so the match is case-insensitive
    // and needs at least that many bytes.
    if (text.size() >= Begin.size() && text.first(Begin.size()).toByteArray().toUpper() == Begin)
        return Format::VCard;
    if (CsvFormat::hasHeaderRow(text))
        return Format::Csv;
    return std::nullopt;
}

MaybeError exportPersons(BookModule &book, const ExportOptions &options, QByteArray &out, int &count)
{
    // Reset first, so a caller sees zero when reading fails.
    count = 0;
    const std::array<QString, 3> captions = exportCaptions(book.Header);
    if (options.format == Format::Csv) {
        // The common spreadsheet programs read UTF-8 as a legacy code page unless the file
        // begins with a byte-order mark.
        out.append("\xEF\xBB\xBF");
        CsvFormat::appendHeader(out, captions, options.separator);
    }
    // Each person's text as it is read, put in the list's order once all are read.
    QByteArray written;
    QList<qsizetype> ends;
    QStringList keys;
    // Returning true keeps reading. With a key, persons who do not match are passed over, and
    // reading is asked to stop right after the match is written.
    const MaybeError error = book.ReadPersons([&](int, const PersonRecord &person) {
        if (!options.key.isEmpty() && person.key() != options.key)
            return true;
        if (options.format == Format::Csv)
            CsvFormat::appendPerson(written, person, options.separator);
        else
            VCard::appendCard(written, person, captions, options.version);
        // ends[i] is where person i's text ends in `written`; it starts at ends[i-1], or at 0.
        // Example: texts of 10, 20 and 5 bytes give ends 10, 30 and 35, so person 1 is bytes 10 to
        // 30.
        ends.append(written.size());
        keys.append(person.key());
        return options.key.isEmpty();
    });
    if (error)
        return error;
    out.reserve(out.size() + written.size());
    // sortedOrder yields indices into `keys` in collator order; each index picks that person's
    // slice of `written`.
    for (const qsizetype person : KeyOrder::sortedOrder(keys, KeyOrder::addressBookCollator())) {
        const qsizetype from = person == 0 ? 0 : ends.at(person - 1);
        out.append(written.constData() + from, ends.at(person) - from);
    }
    count = int(keys.size());
    return std::nullopt;
}

namespace {

bool blank(const QString &text)
{
    return upToZero(text).trimmed().isEmpty();
}

// A header nobody has configured: a zero-length or new file.
bool unconfigured(const BookHeader &header)
{
    // A header counts as unconfigured when no show flag is set and every caption is blank.
    return std::none_of(personFields().begin(), personFields().end(), [&header](const PersonField &field) {
        return (field.show && header.*field.show != 0) || (field.caption && !blank(header.*field.caption));
    });
}

// The hidden fields for which `filled` says that some person has a value, in the order the
// dialogs show them.
QList<HiddenField> hiddenFields(const BookHeader &header, const std::function<bool(QString PersonRecord::*)> &filled)
{
    QList<HiddenField> hidden;
    for (const PersonField *field : dialogOrder()) {
        // Fields with no show flag cannot be hidden, and shown fields are no concern here.
        if (!field->show || header.*field->show != 0)
            continue;
        if (!filled(field->member))
            continue;
        const QString caption = field->caption ? trimSpaces(upToZero(header.*field->caption)) : QString();
        // A caption made only of spaces is reported as no caption.
        hidden.append({field->show, field->id, caption.trimmed().isEmpty() ? QString() : caption});
    }
    return hidden;
}

} // namespace

namespace {

// One file's persons, its text read in the encoding the user named or the one detected; a
// CSV file is decoded whole, a vCard value by value as its parameters say.
ExchangeRead readSource(const Source &source, const BookHeader &header, QList<FileEncoding> &encodings)
{
    const std::array<QString, 3> captions = exportCaptions(header);
    FileText::Encoding encoding = source.encoding;
    ExchangeRead read;
    if (source.format == Format::VCard) {
        if (encoding.name.isEmpty())
            encoding = FileText::detect(source.bytes);
        // An undetected Unicode encoding is passed on as an empty name, so that the reader goes by
        // each value's own parameters; a named or 8-bit encoding is handed to the reader.
        read = VCard::read(source.bytes, encoding.unicode() && !encoding.named ? QByteArray() : encoding.name, captions);
        for (ExchangePerson &person : read.persons)
            settleKinds(person, captions);
        VCard::keepGroups(read, captions);
    } else {
        bool broken = false;
        // CSV is converted to UTF-8 whole before parsing; a broken UTF-16 text is reported ahead
        // of the reader's own problems.
        const QByteArray text = FileText::toUtf8(source.bytes, encoding, &broken);
        read = CsvFormat::read(text, captions, source.columns);
        if (broken)
            read.problems.prepend(readerNote(ExchangeNote::What::Utf16Broken));
    }
    // Only 8-bit or user-named encodings are recorded, as FileEncoding promises.
    if (!encoding.unicode() || encoding.named)
        encodings.append({source.name, encoding});
    return read;
}

// The files are read before the book is locked.
QList<ExchangeRead> readSources(const QList<Source> &sources, const BookHeader &header, qsizetype &persons,
                                QList<FileEncoding> &encodings)
{
    QList<ExchangeRead> reads;
    reads.reserve(sources.size());
    persons = 0;
    for (const Source &source : sources) {
        reads.append(readSource(source, header, encodings));
        ExchangeRead &read = reads.last();
        // A file that gave nobody says so, even where its reader found nothing else to tell.
        persons += read.persons.size();
    }
    return reads;
}

// The problems the readers found, each with the file's name; a file that gave nobody says so,
// even where its reader found nothing else to tell.
void appendProblems(Summary &summary, const QList<Source> &sources, const QList<ExchangeRead> &reads, qsizetype s)
{
    for (ExchangeNote problem : reads.at(s).problems) {
        problem.source = sources.at(s).name;
        summary.problems.append(problem);
    }
    // The NoPersons note is added only when the file gave no persons and its reader reported
    // nothing.
    if (reads.at(s).persons.isEmpty() && reads.at(s).problems.isEmpty()) {
        ExchangeNote note;
        note.source = sources.at(s).name;
        note.what = ExchangeNote::What::NoPersons;
        summary.problems.append(note);
    }
}

// The columns and rows of the files that went nowhere, against the book as it was read.
void appendUnused(Summary &summary, const QList<Source> &sources, const QList<ExchangeRead> &reads, const BookHeader &header)
{
    for (qsizetype s = 0; s < sources.size(); ++s) {
        // Judged against the header as it was before the import changed anything.
        if (const QStringList lost = lostColumns(reads.at(s).unusedColumns, header); !lost.isEmpty())
            summary.lostColumns.append({sources.at(s).name, lost});
        if (!reads.at(s).skippedLines.isEmpty())
            summary.skipped.append({sources.at(s).name, reads.at(s).skippedLines});
    }
}

// Counts the values that user fields took by kind.
void countKinds(Summary &summary, const ExchangePerson &person, const BookHeader &header)
{
    // There are three user fields; a negative kind means that field took no value by kind.
    for (int i = 0; i < 3; ++i) {
        const int kind = person.userKinds[size_t(i)];
        if (kind < 0)
            continue;
        const auto placed = std::find_if(summary.kinds.begin(), summary.kinds.end(), [kind, i](const KindPlacement &p) {
            return p.kind == kind && p.userIndex == i;
        });
        // A new placement starts at one, with the field's caption in the book at that moment.
        if (placed != summary.kinds.end())
            ++placed->count;
        else
            summary.kinds.append({kind, i, trimSpaces(exportText(header.*userFields()[size_t(i)].caption)), 1});
    }
}

// A chosen person's captions: blank captions of the book take the file's; a file's caption
// that differs from the book's is told once.
void takeCaptions(const ExchangePerson &person, const QString &key, const QString &source, BookHeader &header,
                  Summary &summary)
{
    for (int i = 0; i < 3; ++i) {
        const UserField &field = userFields()[i];
        const QString &caption = person.captions[i];
        // A null caption means the file gave none for this field.
        if (caption.isNull())
            continue;
        ExchangeNote about;
        about.caption = i;
        // A blank book caption takes the file's, cut to CaptionWidth and padded to it; any cut is
        // recorded as a change for this person. A differing caption is noted only once, because
        // identical notes are checked for first.
        if (blank(header.*field.caption)) {
            about.key = key;
            about.line = person.line;
            header.*field.caption = fixedWidth(fitText(caption, BookFormat::CaptionWidth, about, summary.changes), BookFormat::CaptionWidth);
        } else if (trimSpaces(exportText(header.*field.caption)) != trimSpaces(caption)) {
            ExchangeNote note = about;
            note.what = ExchangeNote::What::CaptionDiffers;
            note.source = source;
            note.value = caption;
            note.stored = exportText(header.*field.caption);
            if (!summary.problems.contains(note))
                summary.problems.append(note);
        }
    }
}

// A new book shows the fields the import fills that a new book's options hide.
void showFilled(const ExchangePerson &person, BookHeader &header)
{
    // Built once; only fields that a new book hides are turned on here, since the others already
    // show.
    static const BookHeader fresh = BookHeader::newBook();
    for (const PersonField &field : personFields()) {
        if (field.show && fresh.*field.show == 0 && !(person.values.*field.member).isEmpty())
            header.*field.show = 1;
    }
}

// Under the book's lock: the persons chosen against the stored keys and each other.
class Chooser
{
public:
    Chooser(const QList<Source> &sources, const QList<ExchangeRead> &reads, Summary &summary)
        : m_sources(sources)
        , m_reads(reads)
        , m_summary(summary)
    {
    }

    QList<const ExchangePerson *> chosen;

    void choose(const QSet<QByteArray> &stored, BookHeader &header, qsizetype persons)
    {
        // An unconfigured header gets a new book's options, but PersonCount is kept because it
        // counts the records already stored.
        const bool fresh = unconfigured(header);
        if (fresh) {
            const qint16 count = header.PersonCount;
            header = BookHeader::newBook();
            header.PersonCount = count;
        }
        // `persons` counts every read person, so it is an upper bound for both lists.
        chosen.reserve(persons);
        m_keys.reserve(persons);
        for (qsizetype s = 0; s < m_sources.size(); ++s) {
            // Each file's problems come before the results for its persons, in file order.
            appendProblems(m_summary, m_sources, m_reads, s);
            for (const ExchangePerson &person : m_reads.at(s).persons) {
                if (!chooseOne(person, stored, m_sources.at(s).name, header))
                    continue;
                countKinds(m_summary, person, header);
                if (fresh)
                    showFilled(person, header);
            }
        }
    }

private:
    bool chooseOne(const ExchangePerson &person, const QSet<QByteArray> &stored, const QString &source, BookHeader &header)
    {
        QList<ExchangeNote> changes;
        // Encoding into the scratch slot gives the key exactly as it would be stored. tellApart
        // may change the slot, and its result is not used.
        fitPersonInto(person, m_slot.data(), changes);
        (void)tellApart(m_slot.data(), changes);
        const QByteArray keyOnDisk = keyBytes(m_slot).toByteArray();
        const QString key = CodePage::decode(keyOnDisk);
        // The first holder of a key wins. Example: if two files both hold "Smith, Ann", the first
        // is chosen and the second is listed as a duplicate with its file and line.
        if (stored.contains(keyOnDisk) || m_keys.contains(keyOnDisk)) {
            m_summary.duplicates.append({key, source, person.line});
            return false;
        }
        m_keys.insert(keyOnDisk);
        // The pointer goes into m_reads, which must outlive the batch's encode calls;
        // importPersons keeps `reads` alive to the end.
        chosen.append(&person);
        for (ExchangeNote &change : changes) {
            change.key = key;
            change.line = person.line;
            m_summary.changes.append(std::move(change));
        }
        takeCaptions(person, key, source, header, m_summary);
        return true;
    }

    const QList<Source> &m_sources;
    const QList<ExchangeRead> &m_reads;
    Summary &m_summary;
    // One record-sized slot, reused for every person.
    QByteArray m_slot = QByteArray(BookFormat::RecordSize, '\0');
    QSet<QByteArray> m_keys;
};

} // namespace

Summary importPersons(BookModule &book, const QList<Source> &sources, bool dryRun)
{
    qsizetype persons = 0;
    Summary summary;
    // Reading and decoding happen here, outside AddBatch, so the book's lock covers only choosing
    // and writing.
    const QList<ExchangeRead> reads = readSources(sources, book.Header, persons, summary.encodings);
    appendUnused(summary, sources, reads, book.Header);
    bool built = false;
    Chooser chooser(sources, reads, summary);
    const auto build = [&](const QSet<QByteArray> &stored, PersonBatch &batch,
                           BookHeader &header) -> std::optional<BookOutcome> {
        // `built` records whether AddBatch ever called this function; if it did not, the file
        // problems are added further down instead.
        built = true;
        chooser.choose(stored, header, persons);
        // Encoded again as the slots are written: cheaper than holding every slot at once.
        batch.size = int(chooser.chosen.size());
        // The notes from encoding again are dropped, because chooseOne already recorded the same
        // changes in the summary.
        batch.encode = [&chooser](int index, char *slot) {
            QList<ExchangeNote> known;
            fitPersonInto(*chooser.chosen.at(index), slot, known);
            (void)tellApart(slot, known);
        };
        // No outcome of its own; the result is left to AddBatch.
        return std::nullopt;
    };
    summary.outcome = book.AddBatch(build, dryRun);
    // When nothing was chosen, each file's problems are still reported.
    if (!built) {
        for (qsizetype s = 0; s < sources.size(); ++s)
            appendProblems(summary, sources, reads, s);
    }
    // The counts and hidden fields are filled in only when the batch was written, and stay empty
    // otherwise.
    if (summary.outcome.kind == BookOutcome::Done) {
        summary.added = int(chooser.chosen.size());
        for (const ExchangeRead &read : reads)
            summary.groups += int(read.groups.size());
        // Uses the header after the import, so fields that showFilled turned on are not listed as
        // hidden.
        summary.hidden = hiddenFields(book.Header, [&chosen = chooser.chosen](QString PersonRecord::*member) {
            return std::any_of(chosen.begin(), chosen.end(), [member](const ExchangePerson *person) {
                return !(person->values.*member).isEmpty();
            });
        });
    }
    return summary;
}

QList<FieldId> fieldsOfBook(const BookHeader &header)
{
    QList<FieldId> fields;
    const bool fresh = unconfigured(header);
    for (const PersonField &field : personFields()) {
        // FullName is never offered, because the key is made from the names. In an unconfigured
        // book every other field counts.
        if (field.id != FieldId::FullName && (fresh || field.shownBy(header)))
            fields.append(field.id);
    }
    return fields;
}

QStringList lostColumns(const QList<UnusedColumn> &unused, const BookHeader &header)
{
    const QList<FieldId> fields = fieldsOfBook(header);
    QStringList lost;
    for (const UnusedColumn &column : unused) {
        // A column is lost when any field it sat empty beside is one this book has.
        if (std::any_of(column.emptyBeside.begin(), column.emptyBeside.end(), [&fields](FieldId id) { return fields.contains(id); }))
            lost.append(column.name);
    }
    return lost;
}

QList<HiddenField> hiddenFilled(const BookHeader &header, const QList<PersonRecord> &persons)
{
    return hiddenFields(header, [&persons](QString PersonRecord::*member) {
        return std::any_of(persons.begin(), persons.end(), [member](const PersonRecord &person) {
            // The stored values are compared through exportText, the text an export would write.
            return !exportText(person.*member).isEmpty();
        });
    });
}

} // namespace BookExchange
