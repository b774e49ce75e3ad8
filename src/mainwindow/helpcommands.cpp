// Help › Tollimer Help: the user's guide, installed with the program, in the desktop's browser.

#include "mainform.h"

#include "ui/documentopener.h"
#include "ui/installedfiles.h"
#include "ui/messageboxes.h"

#include <QDir>
#include <QUrl>

// Opens the installed guide with the desktop's document opener; each failure ends in a critical
// message titled as the Help item.
void MainForm::helpClicked()
{
    const QString guide = InstalledFiles::find(InstalledFiles::HelpFolder, InstalledFiles::GuideFile);
    if (guide.isEmpty()) {
        // The missing guide's message lists each folder on the help search path, one per line and
        // in native separators, so the user sees where it was looked for.
        QStringList places = InstalledFiles::searchPath(InstalledFiles::HelpFolder);
        for (QString &place : places)
            place = QDir::toNativeSeparators(place);
        m_platform.messages.show(this, tr("The user's guide \"%1\" is not installed. It was looked for in:\n%2")
                                           .arg(InstalledFiles::GuideFile, places.join(QLatin1Char('\n'))),
                                 MessageBoxes::Critical, tr("Tollimer Help"));
        return;
    }
    // A false return means no program took the file; the message gives its native path to open by
    // hand.
    if (!m_platform.documents.open(QUrl::fromLocalFile(guide)))
        m_platform.messages.show(this, tr("The desktop has no program that shows the user's guide. Open \"%1\" in a "
                                          "web browser.").arg(QDir::toNativeSeparators(guide)),
                                 MessageBoxes::Critical, tr("Tollimer Help"));
}
