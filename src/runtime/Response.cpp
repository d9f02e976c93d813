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

// Seam: only the centre and width expressions exist until the response subsystem gives the window
// the rest.
Expression* ResponseWindow::expression(int propertyId)
{
    switch (propertyId) {
    case PropertyId::windowcenter:
        return centerExpression;
    case PropertyId::windowwidth:
        return widthExpression;
    default:
        reportAssertion(QStringLiteral("ResponseWindow::expression(%1) failed").arg(propertyId),
                        __LINE__, QStringLiteral("Response"));
        return nullptr;
    }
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
