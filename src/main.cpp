#include "mainwindow/mainform.h"
#include "storage/bookmodule.h"
#include "ui/commandline.h"
#include "ui/designfont.h"
#include "ui/displaycheck.h"
#include "ui/documentopener.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// For the start-up benchmark only: with TOLLIMER_BENCH_QUIT_AT_PAINT set, the program quits
// as soon as the list has been painted once, so that a launch can be timed to its first paint.
class QuitAtFirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
        return QObject::eventFilter(watched, event);
    }
};

void quitAtFirstPaintForBenchmark(QWidget &window)
{
    if (qEnvironmentVariableIsEmpty("TOLLIMER_BENCH_QUIT_AT_PAINT"))
        return;
    if (auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("MainListbox")))
        list->viewport()->installEventFilter(new QuitAtFirstPaint(list));
}

} // namespace

int main(int argc, char *argv[])
{
    if (const QString reason = DisplayCheck::missingDisplayReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    const QString bookPath = CommandLine::bookPath(CommandLine::arguments(argc, argv));
    // The toolkit sees the program's name only: everything after it belongs to the book path.
    int toolkitArgc = 1;
    QApplication app(toolkitArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollimer"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TOLLIMER_APP_ID));
    Translations::install();
    DesignFont::apply();

    BookModule book;
    QtMessageBoxes messages;
    QtFileChooser files;
    StartupSettings settings;
    QtDocumentOpener documents;
    MainForm window(book, Platform{messages, files, settings, documents, [] { QApplication::exit(0); }},
                    bookPath);
    quitAtFirstPaintForBenchmark(window);
    window.show();
    return QApplication::exec();
}
