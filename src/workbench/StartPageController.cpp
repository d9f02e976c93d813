/*
 * Gives the document handle its fixed path as soon as the controller exists.
 */
#include "workbench/StartPageController.h"

StartPageController::StartPageController(QObject* parent) : DocumentController(parent)
{
    documentHandle()->setPath(startPagePath());
}

QString StartPageController::startPagePath()
{
    return QStringLiteral("Start Page");
}
