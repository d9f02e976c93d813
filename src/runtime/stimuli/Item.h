#pragma once

#include "runtime/model/Element.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vortelan {

class Expression;
class Stimulus;

// A named list of item texts that stimuli share, or the implicit list a stimulus keeps its own texts
// in. It tells the stimuli registered with it when texts come and go, and keeps the compiled "<% %>"
// parts of its texts.
class Item : public Element
{
public:
    // An item element of the script.
    Item(const QString& name, const QString& label);
    // The implicit item element of a stimulus, named from it.
    Item(Stimulus* stimulus, const QString& name);
    ~Item() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    void registerProperties() override;
    // Every setting of the definition is one item text.
    bool parseAttributes() override;

    // Appends one text (an /items setting of the element), updates its item properties and tells the
    // stimuli that use it.
    virtual void appendItem(const QString& text);
    virtual void insertItem(int index, const QString& text);
    // Inserts without telling anyone; the stimulus owns the text's expressions.
    void insertText(int index, const QString& text, Stimulus* stimulus);
    // Appends without telling anyone (a stimulus's own item element).
    void appendText(const QString& text, PropertyBag* owner);
    virtual void removeItem(int index);
    virtual bool setItem(int index, const QString& text);
    virtual void clearItems();
    // Back to the items of the definition, as if nothing had changed them at run time.
    void resetItems();
    void registerEmbeddedExpressions(PropertyBag* owner, const QString& text);

    int count() const { return texts.size(); }
    QString text(int index) const { return texts.value(index); }

    bool changedAtRunTime = false;
    QStringList texts;
    // Compiled "<% %>" parts under their lower-cased, trimmed text.
    QHash<QString, Expression*> expressions;
    // The stimuli whose /items name this element; they are told when its items change. Not owned.
    QList<Stimulus*> users;

private:
    void registerIndexedProperties();

    int m_registeredCount = 0;
};

} // namespace vortelan
