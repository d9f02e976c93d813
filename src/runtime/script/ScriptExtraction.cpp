#include "runtime/model/Script.h"

#include "runtime/model/Element.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/script/ScriptText.h"

namespace vortelan {

int Script::findCloseTag(Element* element, const QString& text, int bodyStart, int type, const QString& name)
{
    int bodyEnd = -1;
    const int result = findElementCloseTag(text, bodyStart, type, bodyEnd);
    if (element) {
        if (!element->isDefined())
            definitionOrder.append(element);
        if (bodyEnd == -1) {
            element->setDefinition(text, bodyStart, bodyStart);
            element->scriptError(missingCloseTagText(element->typeName(), element->isNamed() ? element->name() : QString()));
        } else {
            element->setDefinition(text, bodyStart, bodyEnd);
        }
    } else if (type >= 0 && type < elementTypeNameCount && bodyEnd == -1) {
        // Nobody owns this body: a refused duplicate, a type the factory does not make, or a pass that
        // only skips bodies. The batch pass is the one place where that is the script's own error.
        const QString message = missingCloseTagText(QString::fromLatin1(elementTypeNames[type]), name);
        if (batchScan)
            postExecutionError(message);
        else
            postDebugMessage(message);
    }
    return result;
}

void Script::extractElements()
{
    for (const IncludeFile* file : qAsConst(includeFiles)) {
        const QString& text = file->text;
        if (text.isEmpty())
            continue;
        postNewDiagnosticMessage(DiagnosticMessage::ScriptBold,
                                 QStringLiteral("Extracting elements from %1...\n").arg(file->path));
        setCurrentFile(file->path, file->secondLocation);

        int type = -1;
        QString name;
        int pos = findElementTag(text, 0, type, name);
        while (pos != -1) {
            Element* element = createElement(type, name);
            pos = findCloseTag(element, text, pos, type, name);
            if (pos != -1)
                pos = findElementTag(text, pos, type, name);
            // The workbench keeps repainting while a long script is read.
            pumpOneMessage();
        }
    }
    deleteAllAndClear(includeFiles);
    includedKeys.clear();
    setCurrentFile(scriptPath, scriptLocation);
}

} // namespace vortelan
