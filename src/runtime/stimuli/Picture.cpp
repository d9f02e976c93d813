#include "runtime/stimuli/Picture.h"

#include "runtime/base/MessagePosting.h"

namespace vortelan {

Picture::Picture(const QString& name, const QString& label, int type) : VisualStimulus(name, label, type) {}

Picture::Picture(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : VisualStimulus(parent, name, kind, type)
{
}

Picture::~Picture() = default;

// Seam: "Pictures, shapes, animations, clocks and animated GIFs"
// The size expressions come with the pictures.
void Picture::setSize(double width, double height, int unit)
{
    reportAssertion(QStringLiteral("Picture::setSize(%1, %2, %3) failed").arg(width).arg(height).arg(unit), __LINE__,
                    QStringLiteral("Picture"));
}

} // namespace vortelan
