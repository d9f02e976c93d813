#include "runtime/Response.h"

#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"

namespace vortelan {

ResponseWindow::~ResponseWindow() = default;

// Seam: the window's adjustment and its limits come with the response subsystem.
std::int64_t ResponseWindow::center()
{
    reportAssertion(QStringLiteral("ResponseWindow::center failed"), __LINE__, QStringLiteral("Response"));
    return 0;
}

Response::Response(const QString& name, const QString& label) : Element(name, label, ElementType::response) {}

Response::Response(Element* parent, const QString& name, ElementCreationKind kind)
    : Element(parent, name, kind, ElementType::response)
{
}

Response::~Response()
{
    delete window;
}

} // namespace vortelan
