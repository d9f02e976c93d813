#pragma once

#include <QString>

namespace vortelan {

// The name of the hidden expt, block and trial that every Script has, so that a script without expts,
// blocks or trials still has a run position. The run never runs them, and the run-position queries
// report them as no element.
extern const QString hiddenEventName;

// "<%1 %2> is defined more than once." with the type's keyword and the name as written.
QString duplicateDefinitionText(int type, const QString& name);

} // namespace vortelan
