/*
 * Matches a search text against the raw bytes of a person's fields by comparing ICU first-level
 * weights, so case and accents do not count. The constructor builds a table from each of the 256
 * code-page bytes to the weights it folds to, and folds the search text the same way into
 * m_pattern. matches folds each searched field's bytes through that table and looks for the
 * pattern inside. Digit fields compare only digits when the search text reads as a number. On both
 * sides, a run of separators folds to a single space's weights.
 */
#include "personsearch.h"

#include "codepage.h"
#include "icucollator.h"

#include <QChar>
#include <QString>

#include <algorithm>

namespace {

// Line breaks, tabs and the no-break space separate words as a space does.
bool separatesWords(char32_t c)
{
    return QChar::isSpace(c);
}

std::u16string primariesOf(const IcuCollator &collator, QStringView text)
{
    std::vector<uint16_t> weights;
    collator.appendPrimaries(text, weights);
    // Each 16-bit weight becomes one char16_t, so that weight strings can be searched with
    // std::u16string's find.
    return {weights.begin(), weights.end()};
}

// Appends `units` to `out`; a space after a space adds nothing.
void appendUnits(std::u16string_view units, bool isSpace, std::u16string &out, bool &lastWasSpace)
{
    if (isSpace && lastWasSpace)
        return;
    out.append(units);
    lastWasSpace = isSpace;
}

// The digits of `text` when it is a number: digits and what numbers are written with (spaces,
// "+", "-", "/", ".", brackets), at least one digit. Empty for any other text.
std::string numberDigits(QStringView text)
{
    std::string digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += char('0' + c.digitValue());
        else if (!c.isSpace() && !QStringView(u"+-/.()[]").contains(c))
            return {};
    }
    return digits;
}

} // namespace

PersonSearch::PersonSearch(QStringView text, Fields fields, const QCollator &collator)
{
    const IcuCollator icu(collator);
    m_space = primariesOf(icu, u" ");

    // Byte b's weights run in m_units from m_start[b] to m_start[b + 1]; the extra entry at 256
    // closes the range of byte 255.
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QChar c = CodePage::decode(QByteArrayView(&byte, 1)).at(0);
        m_start[size_t(b)] = uint16_t(m_units.size());
        m_isSpace[size_t(b)] = separatesWords(c.unicode());
        // A byte that decodes to a separator gets the space's weights, so fold treats it as one
        // space.
        m_units += m_isSpace[size_t(b)] ? m_space : primariesOf(icu, QStringView(&c, 1));
    }
    m_start[256] = uint16_t(m_units.size());

    bool lastWasSpace = false;
    const QString trimmed = text.trimmed().toString();
    // Weights are taken one character at a time, as in the byte table, so pattern and field fold
    // alike. Trimming first leaves no space weights at either end.
    for (const char32_t c : trimmed.toUcs4()) {
        const bool isSpace = separatesWords(c);
        const QString one = QString::fromUcs4(&c, 1);
        appendUnits(isSpace ? m_space : primariesOf(icu, one), isSpace, m_pattern, lastWasSpace);
    }

    // "+49 (30) 1234" gives "49301234"; "Weiß" gives nothing, and digit fields are then searched
    // as text.
    m_digits = numberDigits(trimmed);
    for (const PersonField &field : personFields()) {
        if (fields.testAnyFlags(of(field.id)))
            m_fields.push_back({field.layout, field.searchMatch == SearchMatch::Digits && !m_digits.empty()});
    }
}

PersonSearch::Fields PersonSearch::shownFields(const BookHeader &header)
{
    Fields fields;
    for (const PersonField &field : personFields()) {
        if (field.search == SearchUse::Always || (field.search == SearchUse::WhenShown && header.*field.show != 0))
            fields |= of(field.id);
    }
    return fields;
}

bool PersonSearch::matches(QByteArrayView slot) const
{
    // A search text that is empty or only separators matches every person.
    if (m_pattern.empty())
        return true;
    return std::any_of(m_fields.begin(), m_fields.end(), [this, slot](const SearchedField &field) {
        const QByteArrayView bytes = shownBytes(slot, field.layout);
        return field.byDigits ? holdsDigits(bytes) : holdsText(bytes);
    });
}

bool PersonSearch::holdsText(QByteArrayView bytes) const
{
    // The buffer is kept per thread and reused between calls, so concurrent matches never share
    // it.
    thread_local std::u16string folded;
    folded.clear();
    fold(bytes, folded);
    return folded.size() >= m_pattern.size() && folded.find(m_pattern) != std::u16string::npos;
}

bool PersonSearch::holdsDigits(QByteArrayView bytes) const
{
    thread_local std::string digits;
    digits.clear();
    // Only ASCII digits are kept from the field; numberDigits already turned the pattern's digits
    // into ASCII.
    for (const char byte : bytes) {
        if (byte >= '0' && byte <= '9')
            digits += byte;
    }
    return digits.find(m_digits) != std::string::npos;
}

void PersonSearch::fold(QByteArrayView bytes, std::u16string &out) const
{
    bool lastWasSpace = false;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // A byte with no primary weight has an empty range and adds nothing.
        const std::u16string_view units(m_units.data() + m_start[b], size_t(m_start[b + 1] - m_start[b]));
        appendUnits(units, m_isSpace[b], out, lastWasSpace);
    }
}
