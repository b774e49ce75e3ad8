#pragma once

#include "syncengine.h"

#include <QCoreApplication>
#include <QString>

// The words for what a sync did, for the window and the tool to show. The sync says what
// happened as data; each reader gives the words that differ between them (a check box where
// the other has a flag).
class SyncReport
{
    // The context the summary's texts had when the summary worded itself: translations keep it.
    Q_DECLARE_TR_FUNCTIONS(SyncSummary)

public:
    // How the reader lets plain http through to a server: a flag, a check box.
    explicit SyncReport(QString allowPlainHttp);

    [[nodiscard]] QString error(const DavError &error) const;
    [[nodiscard]] static QString issue(const SyncIssue &issue);
    // The whole summary; each list names at most `limit` persons (all when negative).
    [[nodiscard]] QString text(const SyncSummary &summary, int limit = -1) const;
    // The persons each side's changes reached, removals first.
    [[nodiscard]] static QString namedPersons(const SyncSummary &summary, int limit = -1);
    // A conflict as the summary lists it: "Smith, Anna: e-mail".
    [[nodiscard]] static QString conflict(const SyncConflict &conflict);
    // Fields (their labels) the book held differently with no command behind it.
    [[nodiscard]] static QString changedOutside(const QString &fields);

private:
    QString m_allowPlainHttp;
};
