#pragma once

#include "runtime/model/Element.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vortelan {

class Expression;
class InstructWnd;

// An instruction page written as script text: the body of its definition is its content, and each
// "<% %>" section in it is an expression whose value takes its place whenever the page is shown.
// The page decides which window shows it.
class Page : public Element
{
public:
    Page(const QString& name, const QString& label);
    ~Page() override;

    // A new window of this page's kind, prepared at once; the caller owns it.
    virtual InstructWnd* createWindow();
    // output = text with every section replaced by the value of its compiled expression.
    virtual bool expandText(const QString& text, QString& output);
    // Builds the shown text; true when the content had sections.
    virtual bool updateText();

    int splitAttributes(const QString& body) override;
    void registerProperties() override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;

    // Stores the text as content, taken as it is, and compiles the sections not seen before.
    void setContent(const QString& text);
    const QString& content() const { return m_content; }
    const QString& shownText() const { return m_shownText; }
    void releaseShownText() { m_shownText.clear(); }
    int sectionCount() const { return m_sections.size(); }
    QHash<QString, Expression*>& compiledSections() { return m_compiled; }

protected:
    Page(const QString& name, const QString& label, int type);

    QString m_content;
    QString m_shownText;
    // Keyed by the section text trimmed and lower-cased; the Script owns the expressions.
    QHash<QString, Expression*> m_compiled;
    // In order of first appearance: the unnamed indexed properties 1, 2 ... read and write them.
    QList<Expression*> m_sections;
};

// An instruction page that shows an html file in a web browser; sections in the file are replaced
// as a page's are.
class HtmlPage : public Page
{
public:
    HtmlPage(const QString& name, const QString& label);
    ~HtmlPage() override;

    InstructWnd* createWindow() override;
    bool updateText() override;
    int splitAttributes(const QString& body) override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void registerProperties() override;
    bool getProperty(const Property& property, ExpressionValue& out) override;

    // The file's location, resolved against the script's.
    const QString& file() const { return m_file; }

private:
    QString m_file;
    // Named but refused (and reported): no second word that the file is missing.
    bool m_fileRefused = false;
};

} // namespace vortelan
