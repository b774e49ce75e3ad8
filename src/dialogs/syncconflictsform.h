#pragma once

#include "sync/syncengine.h"

#include <QDialog>

class QRadioButton;

// After a sync with conflicts: each person and field that both sides changed, with both
// values. The server's value is in the book already and chosen; choosing "On this computer"
// and OK writes the book's value back, and the next sync sends it to the server.
class SyncConflictsForm : public QDialog
{
    Q_OBJECT

public:
    SyncConflictsForm(const QList<SyncConflict> &conflicts, const QString &conflictsFile, QWidget *parent = nullptr);

    // For each conflict, in order, the fields whose book value the user chose.
    [[nodiscard]] QList<QList<QString PersonRecord::*>> keptMine() const;

private:
    struct Choice {
        int conflict = 0;
        QString PersonRecord::*member = nullptr;
        QRadioButton *mine = nullptr;
    };
    QList<SyncConflict> m_conflicts;
    QList<Choice> m_choices;
};
