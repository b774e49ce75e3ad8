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

#include <QApplication>

#include <cstdio>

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
    window.show();
    return QApplication::exec();
}
