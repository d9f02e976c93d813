#include "runtime/survey/TextboxItem.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/model/KeywordTables.h"

namespace vortelan {
namespace survey {

namespace {

// Seam: "Survey items: captions, images, choices, lists, text boxes and sliders"
bool missing(const char* operation, int line)
{
    return reportAssertion(QStringLiteral("TextboxItem::%1 failed").arg(QLatin1String(operation)), line,
                           QStringLiteral("survey\\TextboxItem"));
}

} // namespace

TextboxItem::TextboxItem(const QString& name, const QString& label) : SurveyItem(name, label, ElementType::textbox) {}

TextboxItem::TextboxItem(Element* owner, const QString& name) : SurveyItem(owner, name, ElementType::textbox) {}

TextboxItem::~TextboxItem() = default;

bool TextboxItem::showControls()
{
    return missing("showControls", __LINE__);
}

bool TextboxItem::layoutControls(bool)
{
    return missing("layoutControls", __LINE__);
}

QString TextboxItem::responseText(int)
{
    missing("responseText", __LINE__);
    return QString();
}

void TextboxItem::setFocus()
{
    missing("setFocus", __LINE__);
}

void TextboxItem::makeMonkeyResponse()
{
    missing("makeMonkeyResponse", __LINE__);
}

void TextboxItem::setResponse(int, const QString&)
{
    missing("setResponse", __LINE__);
}

bool TextboxItem::hasControl() const
{
    return missing("hasControl", __LINE__);
}

void TextboxItem::cacheResponses()
{
    missing("cacheResponses", __LINE__);
}

void TextboxItem::setEnabled(bool)
{
    missing("setEnabled", __LINE__);
}

} // namespace survey
} // namespace vortelan
