#pragma once

#include <QList>
#include <QString>

namespace vortelan {

class Element;

// What blocks and expts ask of the instruct element: their pre- and post-instruction pages, and the
// one-page text of a block's feedback.
// Seam: "Instruction pages, their windows, scrolling and the scroll bar"
// Instruction pages come with the instruct element. Until then the built-in stand-in shows
// nothing and posts the execution error "Instruction pages are not available in this build." once
// per run; tests install a recording double in its place.
class InstructionPages
{
public:
    virtual ~InstructionPages();

    // False when nothing was shown.
    virtual bool runPages(const QList<Element*>& pages) = 0;
    virtual bool runTextPage(const QString& text) = 0;
};

// The installed pages, else the built-in stand-in; never null.
InstructionPages* instructionPages();
// Installs pages (not owned); null restores the built-in stand-in.
void setInstructionPages(InstructionPages* pages);

} // namespace vortelan
