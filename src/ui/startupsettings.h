#pragma once

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The main window's position, kept per user as application "Tollimer", section "Startup",
// keys "Window_x" and "Window_y": outer left and top in twips as decimal text.
class StartupSettings
{
public:
    static constexpr int DefaultPosition = 25;

    // The user's own settings store.
    StartupSettings();
    // A store in the given INI file, for tests and for running side by side.
    explicit StartupSettings(const QString &fileName);
    ~StartupSettings();

    // A value that is missing or not a number reads as the default.
    [[nodiscard]] QPoint windowPosition() const;
    void storeWindowPosition(QPoint twips);

    // The fields a user chose for the columns of a CSV header the import does not know, in the
    // columns' order (section "ColumnMaps", one key per header); empty when never chosen.
    [[nodiscard]] QStringList columnFields(const QStringList &header) const;
    void storeColumnFields(const QStringList &header, const QStringList &fields);
    // Whether the book at `bookPath` synchronizes in the background once it has an account:
    // section "Sync", on unless the user turned it off.
    [[nodiscard]] bool backgroundSync(const QString &bookPath) const;
    void storeBackgroundSync(const QString &bookPath, bool on);
    // Until when the conflicts a sync kept beside the book at `bookPath` were settled in the
    // conflicts window (section "Sync"); invalid when never.
    [[nodiscard]] QDateTime conflictsSettled(const QString &bookPath) const;
    void storeConflictsSettled(const QString &bookPath, const QDateTime &until);

    // The books opened last, newest first, as absolute paths (section "Recent", key "Books");
    // at most RecentBookCount.
    static constexpr int RecentBookCount = 4;
    [[nodiscard]] QStringList recentBooks() const;
    // Puts `bookPath` first, once.
    void addRecentBook(const QString &bookPath);
    void removeRecentBook(const QString &bookPath);

private:
    std::unique_ptr<QSettings> m_settings;
};
