#pragma once

#include <QString>

class QWidget;

// The program speaks to the user only through message boxes: style 0 has the OK button alone,
// style 16 adds the critical-stop icon. Without a title of its own a box bears the program's.
class MessageBoxes
{
public:
    enum Style { Plain = 0, Critical = 16 };

    static inline const QString AppTitle = QStringLiteral("Tollimer");

    virtual ~MessageBoxes() = default;
    virtual void show(QWidget *parent, const QString &text, Style style = Plain,
                      const QString &title = AppTitle) = 0;
};

class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(QWidget *parent, const QString &text, Style style, const QString &title) override;
};
