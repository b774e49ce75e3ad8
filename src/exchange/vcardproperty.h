#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// One property of a vCard as the reader takes it apart: its name, parameters and value, and
// the decoding of values. For the reader only.
namespace VCard {

struct Property {
    QByteArray name;  // upper case, group removed
    QByteArray group;  // upper case: "ITEM1" of "item1.TEL", whose X-ABLABEL names its kind
    QList<QPair<QByteArray, QByteArray>> parameters;  // names upper case; bare 2.1 types as TYPE
    QByteArray value;
    int line = 0;
    // The value as text, once decoded: decoding reports its problems only once.
    mutable std::optional<QString> decoded;

    [[nodiscard]] QList<QByteArray> parameter(const QByteArray &key) const
    {
        QList<QByteArray> values;
        for (const auto &[k, v] : parameters) {
            if (k == key) {
                for (const QByteArray &part : v.split(','))
                    values.append(part);
            }
        }
        return values;
    }
    [[nodiscard]] bool hasParameterValue(const QByteArray &key, const QByteArray &value) const
    {
        for (const QByteArray &t : parameter(key)) {
            if (t.trimmed().toUpper() == value)
                return true;
        }
        return false;
    }
    [[nodiscard]] bool hasType(const QByteArray &type) const { return hasParameterValue("TYPE", type); }
    [[nodiscard]] bool preferred() const { return hasType("PREF") || !parameter("PREF").isEmpty(); }
};

// The property on a logical line, or none where the line is no property.
[[nodiscard]] std::optional<Property> parseProperty(QByteArrayView line, int number);

// "=" and two hexadecimal digits are a byte; anything else after "=" stays as written, and the
// first such is named in `broken`.
[[nodiscard]] QByteArray decodeQuotedPrintable(QByteArrayView text, QByteArray &broken);

// RFC 6868 in parameter values.
[[nodiscard]] QString decodeCaret(const QString &text);

// Splits a structured value at unescaped semicolons and undoes the escapes; line breaks become
// the book's CR LF.
[[nodiscard]] QStringList components(const QString &value);

} // namespace VCard
