#pragma once

#include <QCollator>
#include <QStringView>

#include <unicode/ucol.h>

#include <cstdint>
#include <memory>
#include <vector>

// ICU's collator, set up from the same locale and options as QCollator sets up its own. QCollator
// hands out neither its sort keys' bytes, which merging two of them needs, nor the weights of
// single characters, which a search that ignores what the list's order ignores needs.
class IcuCollator
{
public:
    explicit IcuCollator(const QCollator &options);

    // The sort key of `text` in `buffer`, which grows when it is too small; its length with
    // the closing zero byte.
    int32_t sortKey(QStringView text, std::vector<uint8_t> &buffer) const;

    // The sort key of `text` with its first-level (primary) weights only: the bytes of the first
    // level are those of sortKey's, and they cost less to make.
    int32_t primaryKey(QStringView text, std::vector<uint8_t> &buffer) const;

    // Appends the first-level (primary) weights of `text` to `weights`, in 16-bit halves: two
    // texts that differ only in case or accents get the same weights. Characters without a
    // primary weight (combining accents, zero characters) add nothing.
    void appendPrimaries(QStringView text, std::vector<uint16_t> &weights) const;

private:
    struct Closer {
        void operator()(UCollator *collator) const { ucol_close(collator); }
    };
    std::unique_ptr<UCollator, Closer> m_collator;
    // The same collator at the first level, with and without normalization: text that holds no
    // character from U+0300 on has no combining marks to put in order, so ICU may skip it.
    std::unique_ptr<UCollator, Closer> m_primary;
    std::unique_ptr<UCollator, Closer> m_primaryUnnormalized;
};
