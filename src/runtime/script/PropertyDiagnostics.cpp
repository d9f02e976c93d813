/*
 * Dumps the current Script's registered properties as a tab-separated table, sorted by key, into a
 * text file beside the script. The whole table is built in memory first, and the file is written
 * only once its path has resolved.
 */
#include "runtime/script/PropertyDiagnostics.h"

#include "runtime/model/Element.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <QStringList>

#include <algorithm>

namespace vortelan {

bool isHiddenDefaultEvent(const PropertyBag* owner)
{
    // The null test comes first, so a property without an owner is not taken for a hidden one,
    // even while a default event is null.
    return owner && (owner == defaultTrial || owner == defaultBlock || owner == defaultExpt);
}

void writePropertyDiagnostics()
{
    Script* script = currentScript;
    if (!script || !qEnvironmentVariableIsSet("VTDIAGNOSTICS"))
        return;

    script->dataWriting = true;
    const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n");
    QString text = line.arg(QStringLiteral("parenttype"), QStringLiteral("parentname"), QStringLiteral("name"),
                            QStringLiteral("value"), QStringLiteral("index"), QStringLiteral("id"));
    // Must precede the reading of the keys, or properties not yet made would be missing from the
    // dump.
    script->makeAllRegisteredProperties();
    QStringList keys = script->propertyMap.keys();
    // QString's operator< compares UTF-16 code units.
    std::sort(keys.begin(), keys.end());
    for (const QString& key : qAsConst(keys)) {
        Property* property = script->propertyMap.value(key);
        if (!property || isHiddenDefaultEvent(property->owner()))
            continue;
        property->writeDiagnosticLine(text);
    }
    // Cleared before the path steps, whose early returns would otherwise leave it set.
    script->dataWriting = false;

    QString baseName;
    fileNameOf(script->scriptPath, baseName);
    // Cut at the first point: "my.test.txt" gives "my_properties.txt".
    const int point = baseName.indexOf(QLatin1Char('.'));
    if (point >= 0)
        baseName.truncate(point);
    QString folder;
    if (!directoryOfLocation(script->scriptPath, folder))
        return;
    QString path;
    if (!resolvePath(baseName + QStringLiteral("_properties.txt"), folder, path))
        return;
    writeFileBytes(path, text.toUtf8());
}

} // namespace vortelan
