#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

// The program speaks to the user only through message boxes: style 0 has the OK button alone,
// style 16 adds the critical-stop icon. Without a title of its own a box bears the program's.
class MessageBoxes
{
    Q_DECLARE_TR_FUNCTIONS(MessageBoxes)

public:
    enum Style { Plain = 0, Critical = 16, Question = 32 };

    // Taken when the box is shown, so that it is in the user's language.
    [[nodiscard]] static QString appTitle() { return tr("Tollimer"); }

    virtual ~MessageBoxes() = default;
    virtual void show(QWidget *parent, const QString &text, Style style = Plain,
                      const QString &title = appTitle()) = 0;
    // Which button Enter presses. A question whose `yes` cannot be taken back (clearing a
    // history, forgetting an account) makes `no` the default, so that Enter destroys nothing.
    enum class Default { Yes, No };

    // A question with two buttons; true when the user chose `yes`. Escape and the close button
    // choose `no`. A box that cannot ask shows the text and takes `no`.
    virtual bool ask(QWidget *parent, const QString &text, const QString &yes, const QString &no,
                     const QString &title = appTitle(), Default preferred = Default::Yes);
};

class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(QWidget *parent, const QString &text, Style style, const QString &title) override;
    bool ask(QWidget *parent, const QString &text, const QString &yes, const QString &no,
             const QString &title, Default preferred) override;
};
