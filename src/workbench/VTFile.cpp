#include "workbench/VTFile.h"

#include <QFileInfo>
#include <QHash>

namespace {

const QHash<QString, int>& extensionKinds()
{
    static const QHash<QString, int> kinds = {
        {QStringLiteral("vtx"), ScriptDocument},  {QStringLiteral("vtxc"), ScriptDocument},
        {QStringLiteral("exp"), ScriptDocument},  {QStringLiteral("vrt"), ScriptDocument},
        {QStringLiteral("vtdat"), DataDocument},  {QStringLiteral("vtdatc"), DataDocument},
        {QStringLiteral("dat"), DataDocument},    {QStringLiteral("log"), LogDocument},
        {QStringLiteral("vtzip"), PackageDocument},
    };
    return kinds;
}

} // namespace

int VTFile::kindOf(const QString& path)
{
    return extensionKinds().value(QFileInfo(path).suffix().toLower(), UnknownDocument);
}

int detectDocumentType(const QString& text)
{
    int currentTabs = 0;
    int lastTabs = 0;
    int matches = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t')) {
            ++currentTabs;
        } else if (c == QLatin1Char('\n')) {
            if (lastTabs > 0) {
                if (currentTabs != lastTabs)
                    return ScriptDocument;
                if (++matches == 3)
                    return DataDocument;
            }
            lastTabs = currentTabs;
            currentTabs = 0;
        }
    }
    return ScriptDocument;
}
