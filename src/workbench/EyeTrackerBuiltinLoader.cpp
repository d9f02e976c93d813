#include "workbench/EyeTrackerBuiltinLoader.h"

#include "platform/eyetracking/tobii/TobiiSdk.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace {

// Without a backend of the Tobii layer (no vendor library here, and no simulated tracker selected)
// "tobii" is no built-in name and is looked up as a plug-in file like any other. A simulated tracker
// asked for whose file cannot be read keeps the name built in: the built-in fails to load (the
// simulation has said why), rather than a plug-in file being looked for that nobody meant.
bool tobiiLayerHasBackend()
{
    return platform::tobii::hasBackend();
}

} // namespace

QString EyeTrackerBuiltinLoader::pluginFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("eyetrackers"));
}

bool EyeTrackerBuiltinLoader::isBuiltIn(const QString& name)
{
    if (name.compare(QLatin1String("srresearch"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.compare(QLatin1String("tobii"), Qt::CaseInsensitive) != 0)
        return false;
    if (tobiiLayerHasBackend() || platform::tobii::backendRequested())
        return true;
    qDebug().noquote() << QStringLiteral("EyeTrackerBuiltinLoader::isBuiltin(\"%1\") didn't find lib=tetio.dll").arg(name);
    return false;
}

bool EyeTrackerBuiltinLoader::loadBuiltin(const QString& name, CreateEyeTrackerFunction& create,
                                          DestroyEyeTrackerFunction& destroy)
{
    const QString lower = name.toLower();
    if (lower != QLatin1String("tobii") && lower != QLatin1String("srresearch"))
        return false;
    if (lower == QLatin1String("tobii") && !tobiiLayerHasBackend())
        return false;
    QLibrary library(QDir(pluginFolder()).filePath(lower + QStringLiteral(".so")));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        qDebug().noquote() << library.errorString();
        return false;
    }
    create = reinterpret_cast<CreateEyeTrackerFunction>(library.resolve(VT_EYETRACKER_CREATE_NAME));
    destroy = reinterpret_cast<DestroyEyeTrackerFunction>(library.resolve(VT_EYETRACKER_DESTROY_NAME));
    return create && destroy;
}
