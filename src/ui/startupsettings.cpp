/*
 * Keeps the window position, column choices, per-book sync settings and the recent-books list in
 * one QSettings store: the user's native one or a given INI file. Keys built from free text
 * (headers, paths) are SHA-1 hex digests, so any text becomes a fixed-length, key-safe name. Every
 * store call syncs at once; reads check what they find and fall back to defaults.
 */
#include "startupsettings.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

const QString Section = QStringLiteral("Startup");
const QString KeyX = QStringLiteral("Window_x");
const QString KeyY = QStringLiteral("Window_y");
const QString RecentKey = QStringLiteral("Recent/Books");

// One key per header: its columns' names, hashed, as a key may hold only so much.
QString columnMapKey(const QStringList &header)
{
    // Names are joined by newlines, so ["a","b"] and ["a\nb"] hash alike; columnFields' size check
    // (2 against 1) rejects the mismatch.
    const QByteArray digest = QCryptographicHash::hash(header.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1);
    // The 20-byte digest becomes 40 hex characters after "ColumnMaps/".
    return QStringLiteral("ColumnMaps/") + QString::fromLatin1(digest.toHex());
}

int readPosition(const QSettings &settings, const QString &key)
{
    const QString fallback = QString::number(StartupSettings::DefaultPosition);
    // The key is e.g. "Startup/Window_x"; a missing key yields the text "25".
    const QString text = settings.value(Section + QLatin1Char('/') + key, fallback).toString();
    bool ok = false;
    // Read as float so decimal text counts too: "300.6" gives 301.
    const float value = text.toFloat(&ok);
    // Positions far beyond any screen are as meaningless as text.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e8f)
        return StartupSettings::DefaultPosition;
    // lround rounds halves away from zero, -12.5 giving -13; the 1e8 bound keeps the result within
    // int.
    return int(std::lround(value));
}

// A book's own key: its absolute path hashed, as paths hold what keys may not.
QString bookKey(const QString &bookPath, const QString &what = QStringLiteral("Background"))
{
    // The absolute path makes a relative and an absolute spelling of one book share a key.
    const QByteArray path = QFileInfo(bookPath).absoluteFilePath().toUtf8();
    // Gives "Sync/Background_<hex>" or "Sync/ConflictsSettled_<hex>", so one book's two settings
    // differ only in prefix.
    return QStringLiteral("Sync/%1_").arg(what) + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

} // namespace

// Organization and application are both "Tollimer", in the platform's native format.
StartupSettings::StartupSettings()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Tollimer"), QStringLiteral("Tollimer")))
{
}

StartupSettings::StartupSettings(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

StartupSettings::~StartupSettings() = default;

QPoint StartupSettings::windowPosition() const
{
    const int x = readPosition(*m_settings, KeyX);
    const int y = readPosition(*m_settings, KeyY);
    return {x, y};
}

void StartupSettings::storeWindowPosition(QPoint twips)
{
    // Whole numbers as decimal text, which readPosition reads back unchanged.
    m_settings->setValue(Section + QLatin1Char('/') + KeyX, QString::number(twips.x()));
    m_settings->setValue(Section + QLatin1Char('/') + KeyY, QString::number(twips.y()));
    m_settings->sync();
}

QStringList StartupSettings::columnFields(const QStringList &header) const
{
    const QStringList fields = m_settings->value(columnMapKey(header)).toStringList();
    // Another header that happened to hash alike, or a hand-edited entry, is not this one's.
    return fields.size() == header.size() ? fields : QStringList();
}

void StartupSettings::storeColumnFields(const QStringList &header, const QStringList &fields)
{
    m_settings->setValue(columnMapKey(header), fields);
    m_settings->sync();
}

bool StartupSettings::backgroundSync(const QString &bookPath) const
{
    // A missing key reads as true, so sync stays on until turned off.
    return m_settings->value(bookKey(bookPath), true).toBool();
}

void StartupSettings::storeBackgroundSync(const QString &bookPath, bool on)
{
    m_settings->setValue(bookKey(bookPath), on);
    m_settings->sync();
}

QDateTime StartupSettings::conflictsSettled(const QString &bookPath) const
{
    // A missing or unreadable value gives text that fromString turns into an invalid QDateTime.
    return QDateTime::fromString(m_settings->value(bookKey(bookPath, QStringLiteral("ConflictsSettled"))).toString(), Qt::ISODateWithMs);
}

void StartupSettings::storeConflictsSettled(const QString &bookPath, const QDateTime &until)
{
    // Stored in UTC with milliseconds, so it reads back as the same moment in any time zone.
    m_settings->setValue(bookKey(bookPath, QStringLiteral("ConflictsSettled")), until.toUTC().toString(Qt::ISODateWithMs));
    m_settings->sync();
}

QStringList StartupSettings::recentBooks() const
{
    QStringList books = m_settings->value(RecentKey).toStringList();
    // A hand-edited list may hold blanks or more than the menu shows.
    books.removeAll(QString());
    // Six stored entries give the first four.
    return books.mid(0, RecentBookCount);
}

void StartupSettings::addRecentBook(const QString &bookPath)
{
    const QString path = QFileInfo(bookPath).absoluteFilePath();
    // Starting from the cleaned list drops blanks and extras as the list is rewritten.
    QStringList books = recentBooks();
    // Removing before prepending keeps each path once: adding C to [A,B,C,D] gives [C,A,B,D],
    // while adding E gives [E,A,B,C,D], cut to [E,A,B,C].
    books.removeAll(path);
    books.prepend(path);
    m_settings->setValue(RecentKey, books.mid(0, RecentBookCount));
    m_settings->sync();
}

void StartupSettings::removeRecentBook(const QString &bookPath)
{
    QStringList books = recentBooks();
    // Compares absolute paths, the form addRecentBook stores.
    books.removeAll(QFileInfo(bookPath).absoluteFilePath());
    m_settings->setValue(RecentKey, books);
    m_settings->sync();
}
