#pragma once

#include <QList>
#include <QString>

namespace vortelan {

class Expression;
class ExpressionNode;
class ExpressionValue;

// The global functions of the expression language. Each has the FunctionCallback form: the arguments
// arrive evaluated and in call order, and the result is an ExpressionError code. The argument count is
// checked first and a wrong one leaves the result untouched; past that check every evaluator writes its
// result afresh, so nothing of an earlier call can show through. The Script binds them by name when it
// registers its properties. Those that work on elements (inline selection, response statistics,
// items) are defined with the events (events/BuiltinElementFunctions.cpp).
namespace builtin {

#define VORTELAN_BUILTIN(name)                                                                                  \
    int name(Expression* expression, ExpressionNode* node, const QList<ExpressionValue>& arguments,             \
             ExpressionValue& result)

// Mathematics. Those that call the C library follow its error reporting: a domain or range error gives
// "Value out of range." (20) and keeps the computed NaN or infinity in the result.
VORTELAN_BUILTIN(abs);
VORTELAN_BUILTIN(mod);
VORTELAN_BUILTIN(ipart);
VORTELAN_BUILTIN(fpart);
VORTELAN_BUILTIN(min);
VORTELAN_BUILTIN(max);
VORTELAN_BUILTIN(zofp);
VORTELAN_BUILTIN(pofz);
VORTELAN_BUILTIN(pow);
VORTELAN_BUILTIN(sqrt);
VORTELAN_BUILTIN(sin);
VORTELAN_BUILTIN(sinh);
VORTELAN_BUILTIN(asin);
VORTELAN_BUILTIN(cos);
VORTELAN_BUILTIN(cosh);
VORTELAN_BUILTIN(acos);
VORTELAN_BUILTIN(tan);
VORTELAN_BUILTIN(tanh);
VORTELAN_BUILTIN(atan);
VORTELAN_BUILTIN(atan2);
VORTELAN_BUILTIN(log);
VORTELAN_BUILTIN(ln);
VORTELAN_BUILTIN(exp);
VORTELAN_BUILTIN(logn);
VORTELAN_BUILTIN(round);
VORTELAN_BUILTIN(ceil);
VORTELAN_BUILTIN(floor);
VORTELAN_BUILTIN(rand);
VORTELAN_BUILTIN(randgaussian);
VORTELAN_BUILTIN(deg);
VORTELAN_BUILTIN(rad);
VORTELAN_BUILTIN(ifelse);
VORTELAN_BUILTIN(select);
VORTELAN_BUILTIN(clip);

// Text. Positions count UTF-16 code units from 0.
VORTELAN_BUILTIN(length);
VORTELAN_BUILTIN(tolower);
VORTELAN_BUILTIN(toupper);
VORTELAN_BUILTIN(concat);
VORTELAN_BUILTIN(capitalize);
VORTELAN_BUILTIN(search);
VORTELAN_BUILTIN(replaceall);
VORTELAN_BUILTIN(contains);
VORTELAN_BUILTIN(substring);
VORTELAN_BUILTIN(startswith);
VORTELAN_BUILTIN(endswith);
VORTELAN_BUILTIN(trim);
VORTELAN_BUILTIN(trimright);
VORTELAN_BUILTIN(trimleft);
VORTELAN_BUILTIN(format);
VORTELAN_BUILTIN(evaluate);

// Inline selection: each call site keeps a hidden counter of its own, filled at its first evaluation.
VORTELAN_BUILTIN(constant);
VORTELAN_BUILTIN(noreplace);
VORTELAN_BUILTIN(noreplacecorrect);
VORTELAN_BUILTIN(noreplaceerror);
VORTELAN_BUILTIN(noreplacenorepeat);
VORTELAN_BUILTIN(replace); // random is the same mode
VORTELAN_BUILTIN(replacenorepeat);
VORTELAN_BUILTIN(sequence);

// Response statistics combined over the events given as arguments.
VORTELAN_BUILTIN(correctcount);
VORTELAN_BUILTIN(correctstreak);
VORTELAN_BUILTIN(count);
VORTELAN_BUILTIN(errorcount);
VORTELAN_BUILTIN(errorstreak);
VORTELAN_BUILTIN(inwindowcount);
VORTELAN_BUILTIN(inwindowstreak);
VORTELAN_BUILTIN(maxlatency);
VORTELAN_BUILTIN(meanlatency);
VORTELAN_BUILTIN(medianlatency);
VORTELAN_BUILTIN(minlatency);
VORTELAN_BUILTIN(notinwindowcount);
VORTELAN_BUILTIN(notinwindowstreak);
VORTELAN_BUILTIN(percentcorrect);
VORTELAN_BUILTIN(percentinwindow);
VORTELAN_BUILTIN(sdlatency);
VORTELAN_BUILTIN(selectedcount);
VORTELAN_BUILTIN(sumlatency);
VORTELAN_BUILTIN(totalcorrectcount);
VORTELAN_BUILTIN(totalcount);
VORTELAN_BUILTIN(totalerrorcount);
VORTELAN_BUILTIN(totalinwindowcount);
VORTELAN_BUILTIN(totalmaxlatency);
VORTELAN_BUILTIN(totalmeanlatency);
VORTELAN_BUILTIN(totalmedianlatency);
VORTELAN_BUILTIN(totalminlatency);
VORTELAN_BUILTIN(totalnotinwindowcount);
VORTELAN_BUILTIN(totalnumcorrect);
VORTELAN_BUILTIN(totalpercentcorrect);
VORTELAN_BUILTIN(totalpercentinwindow);
VORTELAN_BUILTIN(totalsdlatency);
VORTELAN_BUILTIN(totalsumlatency);
VORTELAN_BUILTIN(totaltrialcount);
VORTELAN_BUILTIN(totalvarlatency);
VORTELAN_BUILTIN(trialcount);
VORTELAN_BUILTIN(unselectedcount);
VORTELAN_BUILTIN(varlatency);

// Items of a counter, list, stimulus or item element given as the first argument; positions from 1.
VORTELAN_BUILTIN(clear);
VORTELAN_BUILTIN(reset);
VORTELAN_BUILTIN(insert);
VORTELAN_BUILTIN(remove);
VORTELAN_BUILTIN(getitem);
VORTELAN_BUILTIN(setitem);

#undef VORTELAN_BUILTIN

// The text format() makes of one value, or an ExpressionError code (16 for a format or value it does
// not take). The format is never handed to the C library: it is read here, conversion by conversion.
int formatValue(const QString& format, const ExpressionValue& value, QString& out);

// The standard normal distribution's cumulative probability of z, and its inverse by bisection; the
// script functions pofz and zofp.
double normalProbability(double z);
double normalQuantile(double p);

} // namespace builtin
} // namespace vortelan
