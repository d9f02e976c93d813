/*
 * Numbers each load message and shows it on the splash window while there is one.
 */
#include "runtime/model/Script.h"

#include "runtime/display/SplashWnd.h"

namespace vortelan {

void Script::logLoadProgress(const QString& text)
{
    if (!splash)
        return;
    ++splashLineCount;
    splash->setProgressText(QStringLiteral("%1 %2").arg(QString::number(splashLineCount), text));
}

} // namespace vortelan
