#include "runtime/model/Script.h"

#include "runtime/expressions/BuiltinFunctions.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/RunWindow.h"

#include <limits>

// The script object as scripts see it: its properties (script.subjectid, script.currenttrial, ...),
// its methods abort, debugbreak and debugtrace, and the registration of every global built-in function.

namespace vortelan {

namespace {

// script.abort(): no argument or a true one ends the whole run as aborted; a false one quits the
// experiment, and the run completes.
int abortScript(Expression*, ExpressionNode*, const QList<ExpressionValue>& arguments, ExpressionValue&)
{
    if (arguments.size() > 1)
        return ExpressionWrongArgumentCount;
    Script* script = currentScript;
    if (!script)
        return ExpressionOk;
    if (arguments.isEmpty() || arguments.at(0).toBool())
        script->abortFlags.abort = true;
    else
        script->abortFlags.experimentQuit = true;
    return ExpressionOk;
}


constexpr int many = std::numeric_limits<int>::max();

// The argument counts are the ones each evaluator accepts; they let a script be checked before it runs.
struct GlobalFunction
{
    int id;
    FunctionCallback callback;
    int minArguments;
    int maxArguments;
};

// In the order the language has always registered them.
const GlobalFunction globalFunctions[] = {
    {FunctionId::abs, builtin::abs, 1, 1},
    {FunctionId::mod, builtin::mod, 2, 2},
    {FunctionId::ipart, builtin::ipart, 1, 1},
    {FunctionId::fpart, builtin::fpart, 1, 1},
    {FunctionId::min, builtin::min, 1, many},
    {FunctionId::max, builtin::max, 1, many},
    {FunctionId::zofp, builtin::zofp, 1, 1},
    {FunctionId::pofz, builtin::pofz, 1, 1},
    {FunctionId::pow, builtin::pow, 2, 2},
    {FunctionId::sqrt, builtin::sqrt, 1, 1},
    {FunctionId::sin, builtin::sin, 1, 1},
    {FunctionId::sinh, builtin::sinh, 1, 1},
    {FunctionId::asin, builtin::asin, 1, 1},
    {FunctionId::cos, builtin::cos, 1, 1},
    {FunctionId::cosh, builtin::cosh, 1, 1},
    {FunctionId::acos, builtin::acos, 1, 1},
    {FunctionId::tan, builtin::tan, 1, 1},
    {FunctionId::tanh, builtin::tanh, 1, 1},
    {FunctionId::atan, builtin::atan, 1, 1},
    {FunctionId::atan2, builtin::atan2, 2, 2},
    {FunctionId::log, builtin::log, 1, 1},
    {FunctionId::ln, builtin::ln, 1, 1},
    {FunctionId::exp, builtin::exp, 1, 1},
    {FunctionId::logn, builtin::logn, 2, 2},
    {FunctionId::round, builtin::round, 1, 1},
    {FunctionId::ceil, builtin::ceil, 1, 1},
    {FunctionId::floor, builtin::floor, 1, 1},
    {FunctionId::rand, builtin::rand, 2, 2},
    {FunctionId::randgaussian, builtin::randgaussian, 2, 2},
    {FunctionId::deg, builtin::deg, 1, 1},
    {FunctionId::rad, builtin::rad, 1, 1},
    {FunctionId::ifelse, builtin::ifelse, 2, 3},
    {FunctionId::select, builtin::select, 3, 4},
    {FunctionId::clip, builtin::clip, 3, 3},
    {FunctionId::length, builtin::length, 1, 1},
    {FunctionId::tolower, builtin::tolower, 1, 1},
    {FunctionId::toupper, builtin::toupper, 1, 1},
    {FunctionId::concat, builtin::concat, 2, 2},
    {FunctionId::capitalize, builtin::capitalize, 1, 1},
    {FunctionId::search, builtin::search, 2, 2},
    {FunctionId::replaceall, builtin::replaceall, 3, 3},
    {FunctionId::contains, builtin::contains, 2, 2},
    {FunctionId::substring, builtin::substring, 3, 3},
    {FunctionId::startswith, builtin::startswith, 2, 2},
    {FunctionId::endswith, builtin::endswith, 2, 2},
    {FunctionId::trim, builtin::trim, 2, 2},
    {FunctionId::trimright, builtin::trimright, 2, 2},
    {FunctionId::trimleft, builtin::trimleft, 2, 2},
    {FunctionId::format, builtin::format, 2, 2},
    {FunctionId::evaluate, builtin::evaluate, 1, 1},
    {FunctionId::constant, builtin::constant, 1, 1},
    {FunctionId::noreplace, builtin::noreplace, 1, many},
    {FunctionId::random, builtin::replace, 1, many},
    {FunctionId::noreplacecorrect, builtin::noreplacecorrect, 1, many},
    {FunctionId::noreplaceerror, builtin::noreplaceerror, 1, many},
    {FunctionId::noreplacenorepeat, builtin::noreplacenorepeat, 1, many},
    {FunctionId::replace, builtin::replace, 1, many},
    {FunctionId::replacenorepeat, builtin::replacenorepeat, 1, many},
    {FunctionId::sequence, builtin::sequence, 1, many},
    {FunctionId::correctcount, builtin::correctcount, 1, many},
    {FunctionId::correctstreak, builtin::correctstreak, 1, many},
    {FunctionId::count, builtin::count, 1, many},
    {FunctionId::errorcount, builtin::errorcount, 1, many},
    {FunctionId::errorstreak, builtin::errorstreak, 1, many},
    {FunctionId::inwindowcount, builtin::inwindowcount, 1, many},
    {FunctionId::inwindowstreak, builtin::inwindowstreak, 1, many},
    {FunctionId::maxlatency, builtin::maxlatency, 1, many},
    {FunctionId::meanlatency, builtin::meanlatency, 1, many},
    {FunctionId::medianlatency, builtin::medianlatency, 1, many},
    {FunctionId::minlatency, builtin::minlatency, 1, many},
    {FunctionId::notinwindowcount, builtin::notinwindowcount, 1, many},
    {FunctionId::notinwindowstreak, builtin::notinwindowstreak, 1, many},
    {FunctionId::percentcorrect, builtin::percentcorrect, 1, many},
    {FunctionId::percentinwindow, builtin::percentinwindow, 1, many},
    {FunctionId::sdlatency, builtin::sdlatency, 1, many},
    {FunctionId::selectedcount, builtin::selectedcount, 1, many},
    {FunctionId::sumlatency, builtin::sumlatency, 1, many},
    {FunctionId::totalcorrectcount, builtin::totalcorrectcount, 1, many},
    {FunctionId::totalcount, builtin::totalcount, 1, many},
    {FunctionId::totalerrorcount, builtin::totalerrorcount, 1, many},
    {FunctionId::totalinwindowcount, builtin::totalinwindowcount, 1, many},
    {FunctionId::totalmaxlatency, builtin::totalmaxlatency, 1, many},
    {FunctionId::totalmeanlatency, builtin::totalmeanlatency, 1, many},
    {FunctionId::totalmedianlatency, builtin::totalmedianlatency, 1, many},
    {FunctionId::totalminlatency, builtin::totalminlatency, 1, many},
    {FunctionId::totalnotinwindowcount, builtin::totalnotinwindowcount, 1, many},
    {FunctionId::totalnumcorrect, builtin::totalnumcorrect, 1, many},
    {FunctionId::totalpercentcorrect, builtin::totalpercentcorrect, 1, many},
    {FunctionId::totalpercentinwindow, builtin::totalpercentinwindow, 1, many},
    {FunctionId::totalsdlatency, builtin::totalsdlatency, 1, many},
    {FunctionId::totalsumlatency, builtin::totalsumlatency, 1, many},
    {FunctionId::totaltrialcount, builtin::totaltrialcount, 1, many},
    {FunctionId::totalvarlatency, builtin::totalvarlatency, 1, many},
    {FunctionId::trialcount, builtin::trialcount, 1, many},
    {FunctionId::unselectedcount, builtin::unselectedcount, 1, many},
    {FunctionId::varlatency, builtin::varlatency, 1, many},
    {FunctionId::clear, builtin::clear, 1, 1},
    {FunctionId::reset, builtin::reset, 1, 1},
    {FunctionId::insert, builtin::insert, 3, 3},
    {FunctionId::remove, builtin::remove, 2, 2},
    {FunctionId::getitem, builtin::getitem, 2, 2},
    {FunctionId::setitem, builtin::setitem, 3, 3},
};

// The run position as scripts see it: the hidden events stand for no element.
QString displayNameOf(const Element* element, const Element* hidden)
{
    return element && element != hidden ? element->displayName() : QString();
}

} // namespace

bool builtin::acceptsArgumentCount(int functionId, int count)
{
    for (const GlobalFunction& function : globalFunctions) {
        if (function.id == functionId)
            return count >= function.minArguments && count <= function.maxArguments;
    }
    return true;
}

void Script::registerProperties()
{
    struct
    {
        int id;
        bool readOnly;
    } const properties[] = {
        {PropertyId::currenttime, true},      {PropertyId::currenttrialnumber, true},
        {PropertyId::currentblocknumber, true}, {PropertyId::startdate, true},
        {PropertyId::starttime, true},        {PropertyId::elapsedtime, true},
        {PropertyId::groupid, true},          {PropertyId::subjectid, true},
        {PropertyId::filename, true},         {PropertyId::fullpath, true},
        {PropertyId::applicationmode, true},  {PropertyId::groupassignmentcode, false},
        {PropertyId::currentexpt, true},      {PropertyId::currentblock, true},
        {PropertyId::currenttrial, true},     {PropertyId::trialcount, true},
    };
    for (const auto& property : properties)
        registerProperty(property.id, property.readOnly, -1, -1);

    registerFunction(new Function(this, FunctionId::abort, abortScript, false));
    registerFunction(new Function(this, FunctionId::debugbreak));
    registerFunction(new Function(this, FunctionId::debugtrace));
    for (const GlobalFunction& function : globalFunctions)
        registerFunction(function.id, function.callback, true);
}

bool Script::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::currentblock:
        out.setQuotedString(displayNameOf(currentBlock, defaultBlock));
        return true;
    case PropertyId::currentexpt:
        out.setQuotedString(displayNameOf(currentExpt, defaultExpt));
        return true;
    case PropertyId::currenttrial:
        out.setQuotedString(displayNameOf(currentTrial, defaultTrial));
        return true;
    case PropertyId::currentblocknumber:
        out.setInt(blockNumber);
        return true;
    case PropertyId::currenttrialnumber:
    case PropertyId::trialcount:
        out.setInt(trialNumber);
        return true;
    case PropertyId::currenttime:
        out.setQuotedString(dateTimeText(QStringLiteral("hh:mm:ss")));
        return true;
    case PropertyId::elapsedtime:
        out.setInt64(elapsedMs());
        return true;
    case PropertyId::filename:
        out.setQuotedString(scriptFileName);
        return true;
    case PropertyId::fullpath:
        out.setQuotedString(scriptPath);
        return true;
    case PropertyId::groupassignmentcode:
        out.setInt(groupCode);
        return true;
    case PropertyId::groupid:
        out.setQuotedString(groupId);
        return true;
    case PropertyId::subjectid:
        out.setQuotedString(subjectId);
        return true;
    case PropertyId::startdate:
        out.setQuotedString(startDate);
        return true;
    case PropertyId::starttime:
        out.setQuotedString(startTime);
        return true;
    case PropertyId::applicationmode:
        // The same answer as the product object gives.
        out.setQuotedString(hostPlatformName());
        return true;
    default:
        return false;
    }
}

bool Script::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() != PropertyId::groupassignmentcode)
        return false;
    groupCode = std::int32_t(std::uint32_t(std::uint64_t(value.toInt64())));
    return true;
}

int Script::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    result.setInt(0);
    switch (functionId) {
    case FunctionId::debugbreak:
        if (!arguments.isEmpty())
            return ExpressionWrongArgumentCount;
        showDebugWindow();
        return ExpressionOk;
    case FunctionId::debugtrace: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        // Expanded once: a value that holds markers of its own is never expanded again.
        QString text;
        Element::expandEmbeddedExpressions(nullptr, arguments.at(0).toString(), text, debugTraceExpressions);
        postNewDiagnosticMessage(DiagnosticMessage::DebugTrace, text, ElementType::script);
        return ExpressionOk;
    }
    default:
        return ExpressionItemNotFound;
    }
}

} // namespace vortelan
