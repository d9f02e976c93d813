#include "runtime/script/Include.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/base/VTCrypt_win.h"

#include <exception>

namespace vortelan {

Include::Include(const QString& name) : Element(name, QString(), ElementType::include) {}

Include::~Include()
{
    qDeleteAll(m_files);
}

bool Include::readFile(const QString& path)
{
    Script* script = currentScript;
    if (!script)
        return false;
    QString location;
    QString secondLocation;
    if (!resolveFileLocation(path, location, &secondLocation) || script->isIncluded(location))
        return false;
    // Read as the script itself is, enciphered files with the run's password; one that cannot be read
    // is the script's error: a run without its elements would pass with their data missing.
    QString text;
    ScriptReadFailure failure;
    if (!readScriptText(text, location, script->scriptPassword, QString(), QString(), failure)) {
        scriptError(failure.text);
        return false;
    }

    m_files.append(new IncludeFile(location, secondLocation, text));
    registerProperty(PropertyId::file, true, m_files.size(), -1);
    return true;
}

bool Include::checkPreconditions()
{
    for (Expression* precondition : qAsConst(m_preconditions)) {
        ExpressionValue value;
        precondition->evaluate(value);
        if (!value.toBool())
            return false;
    }
    return true;
}

int Include::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::file:
        parseIncludeFile(setting.value);
        return 1;
    case AttributeId::precondition: {
        // Compiled at once, so that one that does not compile is reported here and leaves the
        // decision to the others.
        Expression* precondition = nullptr;
        const int position = parseExpression(setting.value, precondition);
        if (precondition && precondition->compile() == ExpressionOk)
            m_preconditions.append(precondition);
        return position;
    }
    default:
        return Element::parseAttribute(setting);
    }
}

bool Include::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() == PropertyId::file) {
        const int index = property.index();
        if (index < 1 || index > m_files.size())
            return false;
        out.setString(m_files.at(index - 1)->path);
        return true;
    }
    return Element::getProperty(property, out);
}

int Element::parseIncludeFile(const QString& value)
{
    // The path is taken as written between the first two double quotes. Without them nothing is
    // handed on: resolving an empty path would name the folder itself.
    const int open = value.indexOf(QLatin1Char('"'));
    const int close = open < 0 ? -1 : value.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    if (auto* include = dynamic_cast<Include*>(this))
        include->readFile(value.mid(open + 1, close - open - 1));
    return checkTrailingText(value, close + 1, -1);
}

} // namespace vortelan
