// The books opened last, listed at the end of the File menu as desktop programs list them.

#include "mainform.h"

#include "storage/bookmodule.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

void MainForm::rememberBook(const QString &path)
{
    m_platform.settings.addRecentBook(path);
    showRecentBooks();
}

void MainForm::showRecentBooks()
{
    // The item chosen may be the one whose signal runs this: it goes once that is over.
    for (QAction *item : std::as_const(m_recentItems)) {
        m_fileMenu->removeAction(item);
        item->setParent(nullptr);
        item->deleteLater();
    }
    m_recentItems.clear();
    const QStringList books = m_platform.settings.recentBooks();
    for (qsizetype i = 0; i < books.size(); ++i) {
        const QString &path = books.at(i);
        QString name = QFileInfo(path).fileName();
        //: File menu: a recent book, its number as access key, e.g. "&1 Friends.TLM".
        auto *item = new QAction(tr("&%1 %2").arg(i + 1).arg(name.replace(QLatin1Char('&'), QLatin1String("&&"))),
                                 m_fileMenu);
        item->setObjectName(QStringLiteral("RecentBook%1MenuItem").arg(i + 1));
        // Two books of one name in different folders are told apart by the whole path.
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setStatusTip(item->toolTip());
        connect(item, &QAction::triggered, this, [this, path] { recentBookChosen(path); });
        m_fileMenu->insertAction(m_exitItem, item);
        m_recentItems.append(item);
    }
    if (!m_recentItems.isEmpty()) {
        QAction *separator = m_fileMenu->insertSeparator(m_exitItem);
        separator->setObjectName(QStringLiteral("RecentBooksSeparator"));
        m_recentItems.append(separator);
    }
}

void MainForm::recentBookChosen(const QString &path)
{
    const BookModule::Command command(m_book);
    // Opening makes a missing book again, empty: a book that went is told and dropped instead.
    if (!QFileInfo::exists(path)) {
        m_platform.messages.show(this,
                                 tr("\"%1\" no longer exists, so it was taken off the list of recent books.")
                                     .arg(QDir::toNativeSeparators(path)),
                                 MessageBoxes::Critical, tr("Open Tollimer"));
        m_platform.settings.removeRecentBook(path);
        showRecentBooks();
        return;
    }
    openCheckedBook(path);
}
