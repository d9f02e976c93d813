/*
 * Supplies what instruction pages show. Setting a page's content compiles the sections it finds
 * into expressions, kept both by lower-cased text and in a list that the indexed properties read
 * and write. updateText evaluates them into m_shownText, so it must run again after the content or
 * a value changes. HtmlPage reuses the table of compiled sections but takes a file attribute
 * instead of a text body, and leaves the updating to its window.
 */
#include "runtime/events/Page.h"

#include "runtime/base/Path.h"
#include "runtime/base/VTHash.h"
#include "runtime/events/Instruct.h"
#include "runtime/events/InstructWnd.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/HtmlPageCache.h"

namespace vortelan {

namespace {

// The indexed section properties have no name of their own: "page.p.1".
constexpr int kSectionPropertyId = -1;

} // namespace

Page::Page(const QString& name, const QString& label) : Page(name, label, ElementType::page) {}

Page::Page(const QString& name, const QString& label, int type) : Element(name, label, type)
{
    // Constructors register level by level: HtmlPage's runs after this one and adds only its file
    // property, so its registerProperties does not call this one.
    Page::registerProperties();
}

Page::~Page() = default;

InstructWnd* Page::createWindow()
{
    auto* window = new PageWnd;
    window->prepare();
    return window;
}

int Page::splitAttributes(const QString& body)
{
    // The whole body is the page's text: script line breaks do not show, "^" makes one.
    setContent(body);
    // The sections were compiled from the untouched body. Line breaks must go before "^" is
    // replaced, or the new breaks would become spaces too: "a", break, "b^c" gives "a b", break,
    // "c".
    m_content.remove(QLatin1Char('\r'));
    m_content.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_content.replace(QLatin1Char('^'), QLatin1Char('\n'));
    unescapeText(m_content);
    return body.size();
}

void Page::setContent(const QString& text)
{
    m_content = text;
    int position = 0;
    while (position >= 0 && position < text.size()) {
        QString section;
        position = nextEmbeddedExpression(text, position, section);
        if (section.isEmpty())
            break;
        // Sections that differ only in case share one expression and one index: "<% a %>", "<% b
        // %>", "<% A %>" register indexes 1 and 2. The lists only grow, so an index keeps its
        // expression when the content is set again.
        const QString key = section.toLower();
        if (m_compiled.contains(key))
            continue;
        auto* expression = new Expression(this, section, -1);
        m_compiled.insert(key, expression);
        m_sections.append(expression);
        registerProperty(kSectionPropertyId, false, m_sections.size(), -1);
    }
}

bool Page::expandText(const QString& text, QString& output)
{
    expandEmbeddedExpressions(this, text, output, m_compiled);
    return true;
}

bool Page::updateText()
{
    if (hasEmbeddedExpression(m_content)) {
        expandEmbeddedExpressions(this, m_content, m_shownText, m_compiled);
        return true;
    }
    m_shownText = m_content;
    return false;
}

void Page::registerProperties()
{
    registerProperty(PropertyId::content, false, -1, -1);
}

bool Page::getProperty(const Property& property, ExpressionValue& out)
{
    // Both the id and the empty name must match. With two sections, indexes 1 and 2 are valid,
    // while 0 and 3 return false.
    if (property.id() == kSectionPropertyId && property.name().isEmpty()) {
        const int index = property.index();
        if (index < 1 || index > m_sections.size())
            return false;
        return m_sections.at(index - 1)->evaluate(out);
    }
    if (property.id() == PropertyId::content) {
        out.setQuotedString(m_content);
        return true;
    }
    return Element::getProperty(property, out);
}

bool Page::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() == kSectionPropertyId && property.name().isEmpty()) {
        const int index = property.index();
        if (index < 1 || index > m_sections.size())
            return false;
        return m_sections.at(index - 1)->setValue(value);
    }
    if (property.id() == PropertyId::content) {
        // Unlike the script body, text set here keeps its line breaks and "^". m_shownText still
        // holds the old text until the next updateText.
        setContent(value.toString());
        return true;
    }
    return Element::setProperty(property, value);
}

// ---- Html page ----

HtmlPage::HtmlPage(const QString& name, const QString& label) : Page(name, label, ElementType::htmlpage)
{
    HtmlPage::registerProperties();
}

HtmlPage::~HtmlPage() = default;

InstructWnd* HtmlPage::createWindow()
{
    auto* window = new HtmlPageWnd;
    window->prepare();
    return window;
}

bool HtmlPage::updateText()
{
    // Works only while the current script's instruct has an HtmlPageWnd as its page window; with
    // no window or another kind the cast gives null and nothing is updated.
    Script* script = currentScript;
    auto* window = script && script->instruct ? dynamic_cast<HtmlPageWnd*>(script->instruct->pageWindow()) : nullptr;
    if (!window)
        return false;
    return window->updateDocument(this, m_compiled);
}

int HtmlPage::splitAttributes(const QString& body)
{
    // Passes over Page's version, which would take the whole body as text.
    return Element::splitAttributes(body);
}

int HtmlPage::parseAttribute(AttributeSetting& setting)
{
    if (setting.id != AttributeId::file)
        return 0;
    QString text;
    const int result = parseQuotedString(setting.value, text);
    if (result < 0)
        return result;
    if (!resolveFileLocation(text, m_file)) {
        // The attribute still returns its parse result; the flag makes validate stop before it
        // reports an empty file. A later file setting that resolves clears it.
        m_fileRefused = true;
        return result;
    }
    m_fileRefused = false;
    if (Script* script = currentScript)
        script->addMediaFile(m_file);
    return result;
}

void HtmlPage::validate()
{
    Page::validate();
    if (m_fileRefused)
        return;
    if (m_file.isEmpty()) {
        currentAttribute = QStringLiteral("file");
        scriptError(QStringLiteral("Mandatory attribute is not defined."));
        return;
    }
    Script* script = currentScript;
    if (!script)
        return;
    if (!script->loadHtmlContent(m_file)) {
        currentAttribute = QStringLiteral("file");
        scriptErrorArg(htmlLoadFailureText(), shownLocation(m_file));
    }
    script->addMediaFile(m_file);
}

void HtmlPage::registerProperties()
{
    registerProperty(PropertyId::file, true, -1, -1);
}

bool HtmlPage::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() == PropertyId::file) {
        out.setQuotedString(m_file);
        return true;
    }
    return Page::getProperty(property, out);
}

} // namespace vortelan
