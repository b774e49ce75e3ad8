#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QComboBox;
class QGridLayout;
class QPushButton;

// The step of an import whose CSV header names no column the import knows, or whose columns
// with values would partly go into no field: each of the file's columns, with its value in the
// first row, and a choice of the book's field for it. OK is offered once some column fills a
// field.
class ColumnMapForm : public QDialog
{
    Q_OBJECT

public:
    // `fields` are the field names a column may fill ("LastName", ...), `chosen` a field
    // name for each column as chosen before (empty: not imported), `captions` the book's
    // captions of the user-defined fields; `someKnown`: the import knows some of the columns.
    ColumnMapForm(const QString &fileName, const QStringList &columns, const QStringList &firstValues,
                  const QStringList &fields, const QStringList &chosen, const std::array<QString, 3> &captions,
                  bool someKnown = false, QWidget *parent = nullptr);

    // The field name chosen for each column, in the columns' order; empty for a column left out.
    [[nodiscard]] QStringList chosenFields() const;

    [[nodiscard]] QComboBox *fieldBox(int column) const { return m_boxes.value(column); }
    [[nodiscard]] QPushButton *OkButton() const { return m_okButton; }
    [[nodiscard]] QPushButton *CancelButton() const { return m_cancelButton; }

private:
    [[nodiscard]] QString fieldCaption(const QString &field, const std::array<QString, 3> &captions) const;
    void addRow(QGridLayout *grid, int column, const QString &name, const QString &value, const QStringList &fields,
                const QString &chosen, const std::array<QString, 3> &captions);
    void updateOk();

    QList<QComboBox *> m_boxes;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
};
