#include "mainwindow/mainform.h"
#include "storage/bookmodule.h"
#include "ui/commandline.h"
#include "ui/displaycheck.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const QString reason = DisplayCheck::missingDisplayReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollimer"));

    BookModule book;
    QtMessageBoxes messages;
    QtFileChooser files;
    StartupSettings settings;
    MainForm window(book, Platform{messages, files, settings, [] { QApplication::exit(0); }},
                    CommandLine::bookPath(QApplication::arguments()));
    window.show();
    return QApplication::exec();
}
