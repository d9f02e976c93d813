#pragma once

#include "runtime/model/Element.h"

#include <QList>
#include <QString>

namespace vortelan {

class Expression;
struct IncludeFile;

// An include element: each /file names a script file whose elements load as if they stood in the
// including script, and each /precondition is an expression that must hold for the files to load.
// The Script's include pass makes one per include tag, parses it (which reads the files) and loads
// the files when the preconditions hold.
class Include : public Element
{
public:
    explicit Include(const QString& name);
    ~Include() override;

    // Reads the file of one /file setting, once per Script; false when it was read before or cannot
    // be read (reported).
    bool readFile(const QString& path);
    // Each precondition in order; the first false one ends it. True without preconditions.
    bool checkPreconditions();

    int parseAttribute(AttributeSetting& setting) override;
    bool getProperty(const Property& property, ExpressionValue& out) override;

    // Owned, in the order of their settings.
    const QList<IncludeFile*>& files() const { return m_files; }
    // Those that compiled; the Script owns the expressions.
    const QList<Expression*>& preconditions() const { return m_preconditions; }

private:
    QList<IncludeFile*> m_files;
    QList<Expression*> m_preconditions;
};

} // namespace vortelan
