/*
 * Moves the recent-files list between the caller's QFileInfoList and numbered keys in the settings
 * group that VTConfig names. The functions work on the list they are given and keep nothing
 * themselves, so an entry taken out by removeRecentFile returns at the next load unless
 * saveRecentFiles runs in between.
 */
#include "workbench/RecentFiles.h"

#include "platform/system/Settings.h"
#include "workbench/VTConfig.h"

#include <QDir>
#include <QString>

namespace {

QString recentKey(int number)
{
    return QStringLiteral("File%1").arg(number);
}

} // namespace

void loadRecentFiles(QFileInfoList& list)
{
    list.clear();
    const auto settings = platform::openSettings();
    settings->beginGroup(VTConfig::instance()->group());
    for (int number = 1; number <= kMaxRecentFiles; ++number) {
        const QString path = settings->value(recentKey(number)).toString();
        if (path.isEmpty())
            break;
        list.append(QFileInfo(path));
    }
    settings->endGroup();
}

void saveRecentFiles(const QFileInfoList& list)
{
    const auto settings = platform::openSettings();
    settings->beginGroup(VTConfig::instance()->group());
    const int count = qMin(list.size(), kMaxRecentFiles);
    for (int i = 0; i < count; ++i)
        settings->setValue(recentKey(i + 1), QDir::toNativeSeparators(list.at(i).absoluteFilePath()));
    // Loading stops at the first empty value, so a list of three files blanks File4 to File9.
    for (int number = count + 1; number <= kMaxRecentFiles; ++number)
        settings->setValue(recentKey(number), QString());
    settings->endGroup();
    settings->sync();
}

void removeRecentFile(QFileInfoList& list, const QFileInfo& file)
{
    const QString path = file.absoluteFilePath();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).absoluteFilePath() == path) {
            // The removal shifts the later entries down, so the loop ends here instead of going on
            // with a stale index.
            list.removeAt(i);
            return;
        }
    }
}
