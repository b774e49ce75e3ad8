#include "csvformat.h"

#include "filetext.h"
#include "storage/codepage.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace CsvFormat {

namespace {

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

} // namespace

bool guarded(QStringView value)
{
    return formulaGuarded(value) && !telephoneOnly(value);
}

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
        // The key is made from the names.
        if (field.id == FieldId::FullName)
            continue;
        QString name = QString::fromLatin1(field.name);
        // Without the spaces that pad a caption or that a caption box left before it.
        if (const QString caption = field.userIndex < 0 ? QString() : trimSpaces(captions[size_t(field.userIndex)]); !caption.isEmpty())
            name += QStringLiteral(" (%1)").arg(caption);
        names.append(name);
    }
    appendRow(out, names, separator);
}

void appendPerson(QByteArray &out, const PersonRecord &person, char separator)
{
    QStringList values;
    for (const PersonField &field : personFields()) {
        if (field.id == FieldId::FullName)
            continue;
        const QString text = exportText(person.*field.member);
        values.append(guarded(text) ? QLatin1Char('\'') + text : text);
    }
    appendRow(out, values, separator);
}

namespace {

// The file's text: UTF-8 (or UTF-16) where it is, else the 8-bit encoding it reads best in.
QString decodeText(QByteArrayView bytes, QList<ExchangeNote> &problems)
{
    QByteArray converted;
    bool broken = false;
    bytes = FileText::utf8(bytes, converted, &broken);
    if (broken)
        problems.append(readerNote(ExchangeNote::What::Utf16Broken));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        const FileText::Encoding guess = FileText::detect(bytes);
        problems.append(readerNote(ExchangeNote::What::FileNotUtf8, 0, guess.shownName()));
        text = FileText::decode(bytes, guess.name);
    }
    return text;
}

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
            m_table.problems.append(readerNote(ExchangeNote::What::QuoteNotClosed, m_quoteLine));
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

} // namespace CsvFormat
