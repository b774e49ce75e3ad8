#pragma once

#include "bookformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>


// In memory the text fields hold the program's own characters at their fixed width; the
// code-page conversion happens only when a record crosses the file boundary. A field that
// was never assigned holds zero characters, as it would after reading zero bytes.

[[nodiscard]] QString zeroText(int width);

// The fixed-width assignment: the first `width` characters, or the value padded with spaces.
[[nodiscard]] QString fixedWidth(const QString &value, int width);

// Trimming for display and comparison removes spaces only; zero characters stay.
[[nodiscard]] QString trimSpaces(const QString &text);

// A text box shows its text up to the first zero character.
[[nodiscard]] QString upToZero(const QString &text);

// Postal addresses break lines with CR LF on disk; the text boxes use a bare LF.
[[nodiscard]] QString postalForDisplay(const QString &stored);
[[nodiscard]] QString postalFromDisplay(const QString &shown);

struct BookHeader {
    qint16 PersonCount = 0;
    qint16 ShowPostal = 0;
    qint16 ShowEmail = 0;
    qint16 ShowTelephone = 0;
    qint16 ShowUserDef1 = 0;
    qint16 ShowUserDef2 = 0;
    qint16 ShowUserDef3 = 0;
    QString UserDef1Caption = zeroText(BookFormat::CaptionWidth);
    QString UserDef2Caption = zeroText(BookFormat::CaptionWidth);
    QString UserDef3Caption = zeroText(BookFormat::CaptionWidth);

    // The header a new book starts with: postal address and e-mail shown, blank captions.
    [[nodiscard]] static BookHeader newBook();

    friend bool operator==(const BookHeader &, const BookHeader &) = default;
};

struct PersonRecord {
    QString FullName = zeroText(BookFormat::FullName.size);
    QString LastName = zeroText(BookFormat::LastName.size);
    QString FirstName = zeroText(BookFormat::FirstName.size);
    QString Postal = zeroText(BookFormat::Postal.size);
    QString Email = zeroText(BookFormat::Email.size);
    QString Telephone = zeroText(BookFormat::Telephone.size);
    QString UserDef1 = zeroText(BookFormat::UserDef1.size);
    QString UserDef2 = zeroText(BookFormat::UserDef2.size);
    QString UserDef3 = zeroText(BookFormat::UserDef3.size);

    // The person's key: the trimmed full name.
    [[nodiscard]] QString key() const { return trimSpaces(FullName); }

    friend bool operator==(const PersonRecord &, const PersonRecord &) = default;
};

// The fields one by one, with all that is known of each: fieldtable.h.

// A stored field as a box shows it: up to the first zero character, without the spaces around
// it. Line breaks stay as stored, so that an unchanged box writes back the same bytes.
[[nodiscard]] QString fieldText(const QString &stored);

// A stored field as plain text shows it: fieldText with the postal address's CR LF line breaks
// as plain line feeds.
[[nodiscard]] QString shownText(const QString &stored);

// Encoders produce exactly HeaderSize or RecordSize bytes; decoders read exactly that many
// and treat missing bytes as zero.
[[nodiscard]] QByteArray encodeHeader(const BookHeader &header);
[[nodiscard]] BookHeader decodeHeader(QByteArrayView bytes);
[[nodiscard]] QByteArray encodePerson(const PersonRecord &person);
[[nodiscard]] PersonRecord decodePerson(QByteArrayView bytes);
// Encodes into the RecordSize bytes at `slot`.
void encodePersonInto(const PersonRecord &person, char *slot);

// The key of the record in `slot` (at least RecordSize bytes): its full name trimmed, as
// bytes on disk or decoded. The space is the same byte and character, so trimming bytes first
// decodes only what is needed.
[[nodiscard]] QByteArrayView keyBytes(QByteArrayView slot);
[[nodiscard]] QString decodeKey(QByteArrayView slot);

// A field of the record in `slot` as fieldText shows it, without decoding the rest: the bytes
// without the spaces around them, up to the first zero byte.
[[nodiscard]] QByteArrayView shownBytes(QByteArrayView slot, BookFormat::Field field);
[[nodiscard]] QString decodeShown(QByteArrayView slot, BookFormat::Field field);
