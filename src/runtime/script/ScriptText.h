#pragma once

#include <QString>

namespace vortelan {

// The tag scanner of script texts. A script is a sequence of definitions "<type name> body </type>";
// everything between them is free commentary. Double quotes protect a "<" from starting an opening tag,
// and a tilde escapes the character after it ("~~" is an escaped tilde).

// The next opening tag at or after from: the position just after its ">", with type the element type
// and name the trimmed name (empty for an unnamed element). -1, type -1 and an empty name when there is
// none, and also when an opening tag has no ">" after it.
int findElementTag(const QString& text, int from, int& type, QString& name);

// The close tag of an element of that type whose body starts at from: the position of the close tag's
// ">", with bodyEnd at its "<". -1 with bodyEnd -1 when it is missing, which includes an opening tag of
// the same type met first. Quotes do not protect close tags. For from -1 the result is -1; for type -1
// or a from at the end of the text the result is from and bodyEnd is left as it was.
int findElementCloseTag(const QString& text, int from, int type, int& bodyEnd);

// "<%1 %2> missing close tag." for a name, "<%1> missing close tag." without one.
QString missingCloseTagText(const QString& typeName, const QString& name);

} // namespace vortelan
