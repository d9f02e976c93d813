#include "workbench/editor/ScriptController.h"

#include <QtGlobal>

// The search bar's commands on a script document. Until they are built each says so in the
// diagnostics and changes nothing.
// Seam: "Script editor III: the script controller, search, run and annotations, beautifier and explorer"
// builds find, replace and find-all here.

namespace {

void searchNotBuilt()
{
    qCritical("script search is not built yet");
}

} // namespace

QString ScriptController::selectedText() const
{
    searchNotBuilt();
    return QString();
}

void ScriptController::findNext()
{
    searchNotBuilt();
}

void ScriptController::findPrev()
{
    searchNotBuilt();
}

void ScriptController::findAll()
{
    searchNotBuilt();
}

void ScriptController::replaceAndFindNext()
{
    searchNotBuilt();
}

void ScriptController::replaceAndFindPrev()
{
    searchNotBuilt();
}

void ScriptController::replaceAll()
{
    searchNotBuilt();
}

void ScriptController::searchParamsChanged()
{
    searchNotBuilt();
}

void ScriptController::searchStarted() {}

void ScriptController::searchCleared()
{
    searchNotBuilt();
}

bool ScriptController::find(bool)
{
    searchNotBuilt();
    return false;
}

bool ScriptController::findAndHighlight(bool)
{
    searchNotBuilt();
    return false;
}

void ScriptController::replaceCurrent()
{
    searchNotBuilt();
}
