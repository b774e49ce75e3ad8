/*
 * Hands the document's URL to QDesktopServices and answers whether the desktop opened it.
 */
#include "documentopener.h"

#include <QDesktopServices>
#include <QUrl>

bool QtDocumentOpener::open(const QUrl &document)
{
    return QDesktopServices::openUrl(document);
}
