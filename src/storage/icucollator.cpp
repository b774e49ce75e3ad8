/*
 * Builds ICU collators from a QCollator's locale and options and turns text into sort keys or
 * first-level weights. The constructor opens one full collator and, when cloning succeeds, two
 * first-level copies of it that differ only in normalization. primaryKey picks one of the copies
 * for each text and falls back to the full collator when the copies could not be made; sortKey and
 * appendPrimaries always use the full collator.
 */
#include "icucollator.h"

#include <QLocale>

#include <unicode/ucoleitr.h>

#include <algorithm>

IcuCollator::IcuCollator(const QCollator &options)
{
    UErrorCode status = U_ZERO_ERROR;
    const QLocale locale = options.locale();
    // ICU has no C locale; its root order stands in for it.
    const QByteArray name = locale.language() == QLocale::C
                                ? QByteArray()
                                : locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    // When opening by locale name fails, the root order, named by the empty string, is tried
    // instead.
    m_collator.reset(ucol_open(name.constData(), &status));
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        m_collator.reset(ucol_open("", &status));
    }
    // ICU skips a call whose incoming status already holds a failure, so one failed setting skips
    // those after it. Status is reset below so that cloning still runs.
    ucol_setAttribute(m_collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Case-insensitive options stop at the secondary level, so case, a tertiary difference, no
    // longer orders keys while accents still do: "a" and "A" get equal keys.
    ucol_setAttribute(m_collator.get(), UCOL_STRENGTH,
                      options.caseSensitivity() == Qt::CaseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY, &status);
    ucol_setAttribute(m_collator.get(), UCOL_NUMERIC_COLLATION, options.numericMode() ? UCOL_ON : UCOL_OFF, &status);
    // Shifted handling pushes spaces and punctuation below the strength set above, so they stop
    // deciding the order.
    ucol_setAttribute(m_collator.get(), UCOL_ALTERNATE_HANDLING,
                      options.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &status);
    status = U_ZERO_ERROR;
    // The clones take every attribute set above. If either clone fails, both are dropped and
    // primaryKey uses the full collator.
    m_primary.reset(ucol_clone(m_collator.get(), &status));
    m_primaryUnnormalized.reset(ucol_clone(m_collator.get(), &status));
    if (U_FAILURE(status)) {
        m_primary.reset();
        m_primaryUnnormalized.reset();
        return;
    }
    ucol_setAttribute(m_primary.get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(m_primaryUnnormalized.get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
    // Only this copy skips normalization; primaryKey hands it only text with no character from
    // U+0300 on.
    ucol_setAttribute(m_primaryUnnormalized.get(), UCOL_NORMALIZATION_MODE, UCOL_OFF, &status);
}

namespace {

// The first call returns the length the key needs, closing zero included, even when the buffer is
// too small. The buffer then grows to exactly that length and the key is made again: a 128-byte
// buffer and a 150-byte key give 150, a resize, and a second call that fills all 150 bytes.
int32_t keyOf(const UCollator *collator, QStringView text, std::vector<uint8_t> &buffer)
{
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    int32_t needed = ucol_getSortKey(collator, chars, length, buffer.data(), int32_t(buffer.size()));
    if (needed > int32_t(buffer.size())) {
        buffer.resize(size_t(needed));
        needed = ucol_getSortKey(collator, chars, length, buffer.data(), needed);
    }
    return needed;
}

} // namespace

int32_t IcuCollator::sortKey(QStringView text, std::vector<uint8_t> &buffer) const
{
    return keyOf(m_collator.get(), text, buffer);
}

int32_t IcuCollator::primaryKey(QStringView text, std::vector<uint8_t> &buffer) const
{
    if (!m_primary)
        return keyOf(m_collator.get(), text, buffer);
    const bool belowMarks = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
    return keyOf(belowMarks ? m_primaryUnnormalized.get() : m_primary.get(), text, buffer);
}

void IcuCollator::appendPrimaries(QStringView text, std::vector<uint16_t> &weights) const
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements *elements = ucol_openElements(m_collator.get(), reinterpret_cast<const UChar *>(text.utf16()),
                                                     int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return;
    // A long primary weight comes as two elements, the second a continuation: both halves
    // count, so that equal weights give equal halves.
    for (int32_t element = ucol_next(elements, &status); element != UCOL_NULLORDER && U_SUCCESS(status);
         element = ucol_next(elements, &status)) {
        // ucol_primaryOrder gives the element's upper 16 bits. Zero means the element has no
        // primary weight, as with a combining accent.
        const auto primary = uint16_t(ucol_primaryOrder(element));
        if (primary != 0)
            weights.push_back(primary);
    }
    // When opening fails there is nothing to close, which is why the early return above skips
    // this.
    ucol_closeElements(elements);
}
