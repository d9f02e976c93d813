/*
 * Serves the program's version, build, release date and application mode to scripts as quoted
 * strings. The constructor registers four property ids and getProperty answers the same four, so
 * the two lists have to be changed together.
 */
#include "runtime/input/VortelanElement.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"

namespace vortelan {

const char* const VortelanElement::build = VORTELAN_BUILD_NUMBER;
const char* const VortelanElement::releaseDate = "Nov 29 2018";
const char* const VortelanElement::version = VORTELAN_VERSION_TEXT;

VortelanElement::VortelanElement() : InputObjectBase(QStringLiteral("vortelan"), ElementType::vortelan)
{
    // A virtual call inside a constructor reaches no further than the class being built, and the
    // qualified name says so: an override in a subclass would not run here.
    VortelanElement::registerProperties();
}

void VortelanElement::registerProperties()
{
    for (int id : {int(PropertyId::applicationmode), int(PropertyId::build), int(PropertyId::releasedate),
                   int(PropertyId::version)})
        registerProperty(id, true, -1, -1);
}

bool VortelanElement::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::applicationmode:
        out.setQuotedString(hostPlatformName());
        return true;
    case PropertyId::build:
        out.setQuotedString(QString::fromLatin1(build));
        return true;
    case PropertyId::releasedate:
        out.setQuotedString(QString::fromLatin1(releaseDate));
        return true;
    case PropertyId::version:
        out.setQuotedString(QString::fromLatin1(version));
        return true;
    // Unlisted ids leave out untouched, and false tells the caller there is no value.
    default:
        return false;
    }
}

} // namespace vortelan
