/*
 * Connects the ids of script properties and functions to the running script's state and to C++
 * callbacks. registerProperties() declares what exists, and later reads, writes and calls are
 * answered by a switch or a test on the id. Functions take one of two routes: abort and the global
 * built-ins are registered with a callback, while debugbreak and debugtrace have none and are
 * handled in callFunction(). Property methods report an id they don't handle by returning false,
 * and functions answer with an Expression status code. A new property therefore needs both a row
 * in the registration table and a case in getProperty().
 */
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

// The script object as scripts see it: its properties (script.subjectid, script.currenttrial, ...),
// its methods abort, debugbreak and debugtrace, and the registration of every global built-in function.

namespace vortelan {

namespace {

// script.abort(): no argument or a true one ends the whole run as aborted; a false one quits the
// experiment, and the run completes.
int abortScript(Expression*, ExpressionNode*, const QList<ExpressionValue>& arguments, ExpressionValue&)
{
    // The count is checked before any flag is touched, so a call with two arguments fails and
    // leaves the run as it was.
    if (arguments.size() > 1)
        return ExpressionWrongArgumentCount;
    // The callback makes no use of the expression or node it is given, so it finds its target
    // through the global. With nested Scripts that is the innermost one, and the flags of the
    // outer ones stay unchanged.
    Script* script = currentScript;
    // With no current script there is nothing to stop, and the call still reports success.
    if (!script)
        return ExpressionOk;
    // The empty test must come first, since at(0) needs an element. Each call sets one flag and
    // clears neither: abort(false) after abort() leaves both set. Nothing is stopped here; the
    // call returns normally and the flags are left for the run to act on.
    if (arguments.isEmpty() || arguments.at(0).toBool())
        script->abortFlags.abort = true;
    else
        script->abortFlags.experimentQuit = true;
    return ExpressionOk;
}

// One row ties a function id to the code that runs it, and registerProperties() walks the whole
// table. Two ids may share a callback: random and replace both run builtin::replace.
struct GlobalFunction
{
    int id;
    FunctionCallback callback;
};

// In the order the language has always registered them.
const GlobalFunction globalFunctions[] = {
    {FunctionId::abs, builtin::abs},
    {FunctionId::mod, builtin::mod},
    {FunctionId::ipart, builtin::ipart},
    {FunctionId::fpart, builtin::fpart},
    {FunctionId::min, builtin::min},
    {FunctionId::max, builtin::max},
    {FunctionId::zofp, builtin::zofp},
    {FunctionId::pofz, builtin::pofz},
    {FunctionId::pow, builtin::pow},
    {FunctionId::sqrt, builtin::sqrt},
    {FunctionId::sin, builtin::sin},
    {FunctionId::sinh, builtin::sinh},
    {FunctionId::asin, builtin::asin},
    {FunctionId::cos, builtin::cos},
    {FunctionId::cosh, builtin::cosh},
    {FunctionId::acos, builtin::acos},
    {FunctionId::tan, builtin::tan},
    {FunctionId::tanh, builtin::tanh},
    {FunctionId::atan, builtin::atan},
    {FunctionId::atan2, builtin::atan2},
    {FunctionId::log, builtin::log},
    {FunctionId::ln, builtin::ln},
    {FunctionId::exp, builtin::exp},
    {FunctionId::logn, builtin::logn},
    {FunctionId::round, builtin::round},
    {FunctionId::ceil, builtin::ceil},
    {FunctionId::floor, builtin::floor},
    {FunctionId::rand, builtin::rand},
    {FunctionId::randgaussian, builtin::randgaussian},
    {FunctionId::deg, builtin::deg},
    {FunctionId::rad, builtin::rad},
    {FunctionId::ifelse, builtin::ifelse},
    {FunctionId::select, builtin::select},
    {FunctionId::clip, builtin::clip},
    {FunctionId::length, builtin::length},
    {FunctionId::tolower, builtin::tolower},
    {FunctionId::toupper, builtin::toupper},
    {FunctionId::concat, builtin::concat},
    {FunctionId::capitalize, builtin::capitalize},
    {FunctionId::search, builtin::search},
    {FunctionId::replaceall, builtin::replaceall},
    {FunctionId::contains, builtin::contains},
    {FunctionId::substring, builtin::substring},
    {FunctionId::startswith, builtin::startswith},
    {FunctionId::endswith, builtin::endswith},
    {FunctionId::trim, builtin::trim},
    {FunctionId::trimright, builtin::trimright},
    {FunctionId::trimleft, builtin::trimleft},
    {FunctionId::format, builtin::format},
    {FunctionId::evaluate, builtin::evaluate},
    {FunctionId::constant, builtin::constant},
    {FunctionId::noreplace, builtin::noreplace},
    {FunctionId::random, builtin::replace},
    {FunctionId::noreplacecorrect, builtin::noreplacecorrect},
    {FunctionId::noreplaceerror, builtin::noreplaceerror},
    {FunctionId::noreplacenorepeat, builtin::noreplacenorepeat},
    {FunctionId::replace, builtin::replace},
    {FunctionId::replacenorepeat, builtin::replacenorepeat},
    {FunctionId::sequence, builtin::sequence},
    {FunctionId::correctcount, builtin::correctcount},
    {FunctionId::correctstreak, builtin::correctstreak},
    {FunctionId::count, builtin::count},
    {FunctionId::errorcount, builtin::errorcount},
    {FunctionId::errorstreak, builtin::errorstreak},
    {FunctionId::inwindowcount, builtin::inwindowcount},
    {FunctionId::inwindowstreak, builtin::inwindowstreak},
    {FunctionId::maxlatency, builtin::maxlatency},
    {FunctionId::meanlatency, builtin::meanlatency},
    {FunctionId::medianlatency, builtin::medianlatency},
    {FunctionId::minlatency, builtin::minlatency},
    {FunctionId::notinwindowcount, builtin::notinwindowcount},
    {FunctionId::notinwindowstreak, builtin::notinwindowstreak},
    {FunctionId::percentcorrect, builtin::percentcorrect},
    {FunctionId::percentinwindow, builtin::percentinwindow},
    {FunctionId::sdlatency, builtin::sdlatency},
    {FunctionId::selectedcount, builtin::selectedcount},
    {FunctionId::sumlatency, builtin::sumlatency},
    {FunctionId::totalcorrectcount, builtin::totalcorrectcount},
    {FunctionId::totalcount, builtin::totalcount},
    {FunctionId::totalerrorcount, builtin::totalerrorcount},
    {FunctionId::totalinwindowcount, builtin::totalinwindowcount},
    {FunctionId::totalmaxlatency, builtin::totalmaxlatency},
    {FunctionId::totalmeanlatency, builtin::totalmeanlatency},
    {FunctionId::totalmedianlatency, builtin::totalmedianlatency},
    {FunctionId::totalminlatency, builtin::totalminlatency},
    {FunctionId::totalnotinwindowcount, builtin::totalnotinwindowcount},
    {FunctionId::totalnumcorrect, builtin::totalnumcorrect},
    {FunctionId::totalpercentcorrect, builtin::totalpercentcorrect},
    {FunctionId::totalpercentinwindow, builtin::totalpercentinwindow},
    {FunctionId::totalsdlatency, builtin::totalsdlatency},
    {FunctionId::totalsumlatency, builtin::totalsumlatency},
    {FunctionId::totaltrialcount, builtin::totaltrialcount},
    {FunctionId::totalvarlatency, builtin::totalvarlatency},
    {FunctionId::trialcount, builtin::trialcount},
    {FunctionId::unselectedcount, builtin::unselectedcount},
    {FunctionId::varlatency, builtin::varlatency},
    {FunctionId::clear, builtin::clear},
    {FunctionId::reset, builtin::reset},
    {FunctionId::insert, builtin::insert},
    {FunctionId::remove, builtin::remove},
    {FunctionId::getitem, builtin::getitem},
    {FunctionId::setitem, builtin::setitem},
};

// The run position as scripts see it: the hidden events stand for no element.
QString displayNameOf(const Element* element, const Element* hidden)
{
    // The comparison is by pointer, so the very object passed as hidden is suppressed, whatever
    // its name. A null element and the hidden one both give an empty string, which a script can't
    // tell apart.
    return element && element != hidden ? element->displayName() : QString();
}

} // namespace

// Each id in the table below has a matching case in getProperty(). A row added without one would
// be registered, yet reading it would end in the default branch and return false.
void Script::registerProperties()
{
    struct
    {
        int id;
        // False for groupassignmentcode alone, which matches setProperty(), where every other id
        // is refused. The two must be changed together.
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

    // abort brings its own callback. The two functions after it are built without one and are
    // answered by id in callFunction().
    registerFunction(new Function(this, FunctionId::abort, abortScript, false));
    registerFunction(new Function(this, FunctionId::debugbreak));
    registerFunction(new Function(this, FunctionId::debugtrace));
    for (const GlobalFunction& function : globalFunctions)
        registerFunction(function.id, function.callback, true);
}

// Values are taken from the script's members at the moment of the read, so the same property can
// differ between two reads. When the id is unknown the result is false and out is left untouched.
bool Script::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    // The default block, experiment and trial are passed as the hidden ones, so while one of them
    // is current the script reads an empty string.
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
    // Two names for one counter: with trialNumber at 12, both read 12.
    case PropertyId::trialcount:
        out.setInt(trialNumber);
        return true;
    case PropertyId::currenttime:
        // Asked for afresh on each read, whereas starttime and startdate return text already
        // stored in the script.
        out.setQuotedString(dateTimeText(QStringLiteral("hh:mm:ss")));
        return true;
    case PropertyId::elapsedtime:
        // Set as a 64-bit value, since a count of milliseconds passes the 32-bit signed limit of
        // 2147483647 after about 24.8 days.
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
    // The id is tested before the value is looked at, so a refused write changes nothing.
    if (property.id() != PropertyId::groupassignmentcode)
        return false;
    // Keeps the low 32 bits and reads them as signed, so large values wrap instead of being
    // refused: 4294967297 becomes 1, and 4294967295 becomes -1.
    groupCode = std::int32_t(std::uint32_t(std::uint64_t(value.toInt64())));
    return true;
}

int Script::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    // Set before the switch so that every path, errors included, leaves an integer 0 as the
    // result. Neither debug function returns a value of its own.
    result.setInt(0);
    switch (functionId) {
    case FunctionId::debugbreak:
        if (!arguments.isEmpty())
            return ExpressionWrongArgumentCount;
        showDebugWindow();
        return ExpressionOk;
    case FunctionId::debugtrace: {
        // Exactly one argument is required, which also makes the at(0) below valid.
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        // Expanded once: a value that holds markers of its own is never expanded again.
        QString text;
        // No element is passed, as the text belongs to the script itself. The list handed over is
        // a member, and releaseElements() clears it before it deletes the remaining expressions.
        Element::expandEmbeddedExpressions(nullptr, arguments.at(0).toString(), text, debugTraceExpressions);
        postNewDiagnosticMessage(DiagnosticMessage::DebugTrace, text, ElementType::script);
        return ExpressionOk;
    }
    // Functions registered with a callback have no case here, so abort or a global built-in
    // arriving by id would be reported as not found.
    default:
        return ExpressionItemNotFound;
    }
}

} // namespace vortelan
