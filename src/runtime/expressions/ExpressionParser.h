#pragma once

#include "runtime/model/ExpressionValue.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace vortelan {

class Expression;
class ExpressionNode;
class PropertyBag;

// Compiles expression texts into node trees. One belongs to each Script; it knows the language's
// keywords and named constants and reports the first error of each compilation.
class ExpressionParser
{
public:
    // Nesting of the text beyond this fails to compile ("The expression nests too deeply.") before
    // it can exhaust the stack. It lies above the evaluation limit, so a text that is merely
    // too deep to evaluate still compiles and fails when evaluated.
    static constexpr int maxCompileDepth = 1000;

    ExpressionParser();
    virtual ~ExpressionParser();

    ExpressionParser(const ExpressionParser&) = delete;
    ExpressionParser& operator=(const ExpressionParser&) = delete;

    // Fills the keyword list and the named constants; called at the start of every build.
    void initialize();
    // Compiles the expression's text into its (empty) root node; returns an ExpressionError code
    // and reports the first error as "Expression '%1' is invalid. %2".
    int parse(Expression* expression);
    // A named constant (trimmed, without regard to case) or a colour text.
    bool resolveName(const QString& name, ExpressionValue& value) const;
    void reportError(int code, Expression* expression, const QString& text);

    // The placeholder elements behind notrial, noblock and noexpt; the element factory sets them once it
    // has made them and clears them when they go. Without them those names are unknown.
    static void setPlaceholderElements(PropertyBag* trial, PropertyBag* block, PropertyBag* expt);

    // The parser of the current Script, made when the Script has none yet; without a Script a
    // process-wide one.
    static ExpressionParser* current();

    const QStringList& keywords() const { return m_keywords; }


private:
    class Compilation;

    QStringList m_keywords;
    QHash<QString, ExpressionValue> m_constants;
    int m_reportedErrors = 0;
};

} // namespace vortelan
