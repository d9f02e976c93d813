#pragma once

#include <QList>
#include <QString>

namespace vortelan {

class Element;

// What blocks and expts ask of the instruct element: their pre- and post-instruction pages, and the
// one-page text of a block's feedback.
// The current Script's instruct element shows them; tests install a recording double in its place.
class InstructionPages
{
public:
    virtual ~InstructionPages();

    // False when nothing was shown.
    virtual bool runPages(const QList<Element*>& pages) = 0;
    virtual bool runTextPage(const QString& text) = 0;
};

// The installed pages, else the current Script's instruct element; never null (without a Script the
// answer reports the missing element and shows nothing).
InstructionPages* instructionPages();
// Installs pages (not owned); null restores the instruct element.
void setInstructionPages(InstructionPages* pages);

} // namespace vortelan
