/*
 * Reads, writes and removes account passwords in the desktop keyring through QtKeychain jobs under
 * one service name, and each job finishes before its call returns. Each public call builds a job
 * keyed by the entry and passes it to wait. wait blocks in a local event loop until the job
 * reports finished, then turns any job error into the error string.
 */
#include "keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace Keyring {

namespace {

const QString Service = QStringLiteral("Tollimer");

bool wait(QKeychain::Job &job, QString &error, bool missingIsFine = false)
{
    // The job lives on the caller's stack, so it must not delete itself once it has finished.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // Nothing to remove where there is no entry, or no keyring to hold one.
    const bool missing = job.error() == QKeychain::EntryNotFound || job.error() == QKeychain::NoBackendAvailable;
    if (job.error() != QKeychain::NoError && !(missingIsFine && missing)) {
        error = job.errorString();
        return false;
    }
    return true;
}

} // namespace

QString entryName(const QString &user, const QString &host)
{
    return user + QLatin1Char('@') + host;
}

bool read(const QString &entry, QString &password, QString &error)
{
    QKeychain::ReadPasswordJob job(Service);
    job.setKey(entry);
    if (!wait(job, error))
        return false;
    password = job.textData();
    return true;
}

bool write(const QString &entry, const QString &password, QString &error)
{
    QKeychain::WritePasswordJob job(Service);
    job.setKey(entry);
    job.setTextData(password);
    return wait(job, error);
}

bool remove(const QString &entry, QString &error)
{
    QKeychain::DeletePasswordJob job(Service);
    job.setKey(entry);
    return wait(job, error, true);
}

} // namespace Keyring
