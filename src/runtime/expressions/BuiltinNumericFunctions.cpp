/*
 * Computes the numeric functions a script can call, plus the pair of normal-distribution helpers
 * behind pofz and zofp. An evaluator checks its argument count, reads its arguments, then stores a
 * value and returns a code. Calls into the C library run inside libmResult, which turns errno into
 * that code, and unary adds the count check for functions of one argument. Some inputs without a
 * mathematical answer, such as mod by zero, store an empty string and still return ExpressionOk.
 * Inside this namespace names like sin and pow mean the evaluators, so the library's versions must
 * be written with std::.
 */
#include "runtime/expressions/BuiltinFunctions.h"

#include "platform/system/SystemRandom.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/base/RandomGenerator.h"

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace vortelan {
namespace builtin {

namespace {

using Arguments = QList<ExpressionValue>;

// What the C library's error indicator says of the call just made.
int errnoCode(int error)
{
    if (error == 0)
        return ExpressionOk;
    // Domain errors and range errors share one code: ln(-1) and an exp too large for a double both
    // come out as ExpressionOutOfRange.
    if (error == EDOM || error == ERANGE)
        return ExpressionOutOfRange;
    return ExpressionUnknownError;
}

// One libm call under the error rule: errno is cleared right before the call and read right after
// it, and the value is stored before the code is decided, so a domain error keeps its NaN.
template <typename Call>
int libmResult(ExpressionValue& result, Call call)
{
    errno = 0;
    const double value = call();
    const int error = errno;
    result.setDouble(value);
    return errnoCode(error);
}

// Shared body of the one-argument functions. The argument is converted before libmResult clears
// errno, so an error left by the conversion can't be blamed on the mathematical call.
template <typename Call>
int unary(const Arguments& arguments, ExpressionValue& result, Call call)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    return libmResult(result, [&] { return call(x); });
}

// sin, cos and tan of an infinite angle have no value: a domain error, as every C library but this
// one reports it (glibc returns the NaN without a word).
template <double (*Function)(double)>
double periodic(double x)
{
    // This runs inside libmResult, after errno was zeroed, so the value set here is what the
    // caller reads back.
    if (std::isinf(x))
        errno = EDOM;
    // Called for an infinite angle too, because the NaN it returns is still stored as the result.
    return Function(x);
}

} // namespace

// w approximates the probability that a standard normal value lies within |z| of zero, and the
// last line turns it into the one-sided probability. Two polynomials in y = |z|/2 cover the range,
// one below y = 1 and one from 1 to 3. For z = 4, y is 2 and u is 0, so w is the constant term
// 0.999936657524 and the result is 0.999968328762.
double normalProbability(double z)
{
    double w = 0.0;
    if (z != 0.0) {
        const double y = std::fabs(z) / 2.0;
        // Beyond |z| = 6 the tail counts as nothing, so the result is exactly 1 or 0.
        if (y > 3.0) {
            w = 1.0;
        } else if (y < 1.0) {
            // The polynomial is in y squared and is multiplied by y afterwards, so w falls to 0 as
            // z approaches 0 and joins the z = 0 case smoothly.
            const double t = y * y;
            w = ((((((((0.000124818987 * t - 0.001075204047) * t + 0.005198775019) * t - 0.019198292004) * t
                      + 0.059054035642)
                         * t
                     - 0.151968751364)
                        * t
                    + 0.319152932694)
                       * t
                   - 0.5319230073)
                      * t
                  + 0.797884560593)
                * y * 2.0;
        } else {
            // Centred on y = 2, so u stays within -1 to 1, the range in which this polynomial is
            // used.
            const double u = y - 2.0;
            w = (((((((((((((-0.000045255659 * u + 0.00015252929) * u - 0.000019538132) * u - 0.000676904986) * u
                          + 0.001390604284)
                             * u
                         - 0.00079462082)
                            * u
                        - 0.002034254874)
                           * u
                       + 0.006549791214)
                          * u
                      - 0.010557625006)
                         * u
                     + 0.011630447319)
                        * u
                    - 0.009279453341)
                       * u
                   + 0.005353579108)
                      * u
                  - 0.002141268741)
                     * u
                 + 0.000535310849)
                    * u
                + 0.999936657524;
        }
    }
    // The curve is symmetric, so w is added above zero and subtracted below it. For z = 0, w is 0
    // and the second form gives 0.5.
    return z > 0.0 ? (w + 1.0) / 2.0 : (1.0 - w) / 2.0;
}

// Bisection relies on normalProbability rising with z. The bracket starts at -6 to 6, where that
// function reaches its flat ends, so p = 0 and p = 1 give about -6 and 6 instead of infinities.
double normalQuantile(double p)
{
    double low = -6.0;
    double high = 6.0;
    double z = 0.0;
    do {
        // An equal probability moves low, not high. For p = 0.5 the first round sets low to 0 and
        // high then closes in from above, so the answer is a tiny positive number, not exactly 0.
        if (normalProbability(z) > p)
            high = z;
        else
            low = z;
        // Each round halves the bracket of 12, so the loop ends after 27 rounds, at a width of
        // about 9e-8.
        z = (high + low) / 2.0;
    } while (high - low > 1e-7);
    return z;
}

int abs(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    result.setDouble(x < 0.0 ? -x : x);
    return ExpressionOk;
}

int mod(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    const double y = arguments.at(1).toDouble();
    // Tested before std::fmod, which would report a domain error; a zero divisor gives an empty
    // string and no error instead.
    if (y == 0.0) {
        result.setString(QString());
        return ExpressionOk;
    }
    // The remainder takes the sign of x: mod(-7, 3) is -1, not 2.
    return libmResult(result, [&] { return std::fmod(x, y); });
}

// Cuts towards zero, unlike floor: ipart(-2.75) is -2. Together with fpart it adds back up to x.
int ipart(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return unary(arguments, result, [](double x) {
        double integral = 0.0;
        std::modf(x, &integral);
        return integral;
    });
}

// Keeps the sign of x: fpart(-2.75) is -0.75.
int fpart(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return unary(arguments, result, [](double x) {
        double integral = 0.0;
        return std::modf(x, &integral);
    });
}

int min(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.isEmpty())
        return ExpressionWrongArgumentCount;
    int best = 0;
    for (int i = 1; i < arguments.size(); ++i) {
        // Strictly less, so among equal arguments the first one wins. The values are compared as
        // ExpressionValue, and the winner is assigned without being turned into a double.
        if (arguments.at(i) < arguments.at(best))
            best = i;
    }
    result = arguments.at(best);
    return ExpressionOk;
}

int max(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.isEmpty())
        return ExpressionWrongArgumentCount;
    int best = 0;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) > arguments.at(best))
            best = i;
    }
    result = arguments.at(best);
    return ExpressionOk;
}

// Checks p itself instead of going through unary, because a p outside 0 to 1 must not reach the
// bisection: it gives the integer -1 with ExpressionOk.
int zofp(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const double p = arguments.at(0).toDouble();
    if (p < 0.0 || p > 1.0) {
        result.setInt(-1);
        return ExpressionOk;
    }
    return libmResult(result, [&] { return normalQuantile(p); });
}

int pofz(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return unary(arguments, result, [](double z) { return normalProbability(z); });
}

int pow(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const double base = arguments.at(0).toDouble();
    const double exponent = arguments.at(1).toDouble();
    // Must come before the two tests below; otherwise the base test would catch 0 to the power 0
    // and answer 0.
    if (base == 0.0 && exponent == 0.0) {
        result.setString(QString());
        return ExpressionOk;
    }
    // Covers negative exponents as well, where std::pow would give infinity, so pow(0, -1) is 0.
    if (base == 0.0) {
        result.setInt(0);
        return ExpressionOk;
    }
    if (exponent == 0.0) {
        result.setInt(1);
        return ExpressionOk;
    }
    return libmResult(result, [&] { return std::pow(base, exponent); });
}

int sqrt(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    // Handled ahead of std::sqrt, so a negative x gives an empty string with ExpressionOk, not a
    // NaN with an error code.
    if (x < 0.0) {
        result.setString(QString());
        return ExpressionOk;
    }
    return libmResult(result, [&] { return std::sqrt(x); });
}

// The template parameter of periodic has a fixed signature, which picks the double overload of
// std::sin. The lambdas below serve the same end, since an overloaded name can't be passed to
// unary directly.
int sin(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, periodic<std::sin>); }
int sinh(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::sinh(x); }); }
int asin(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::asin(x); }); }
int cos(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, periodic<std::cos>); }
int cosh(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::cosh(x); }); }
int acos(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::acos(x); }); }
int tan(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, periodic<std::tan>); }
int tanh(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::tanh(x); }); }
int atan(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::atan(x); }); }
// Base 10, whereas std::log is the natural logarithm that ln uses.
int log(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::log10(x); }); }
int ln(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::log(x); }); }
int exp(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::exp(x); }); }
int ceil(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::ceil(x); }); }
int floor(Expression*, ExpressionNode*, const Arguments& a, ExpressionValue& r) { return unary(a, r, [](double x) { return std::floor(x); }); }

// The vertical coordinate comes first, as in the C library: atan2(1, -1) is about 2.356, three
// quarters of pi.
int atan2(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const double y = arguments.at(0).toDouble();
    const double x = arguments.at(1).toDouble();
    return libmResult(result, [&] { return std::atan2(y, x); });
}

int logn(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    const double base = arguments.at(1).toDouble();
    ExpressionValue numerator;
    ExpressionValue denominator;
    // Each logarithm needs its own libmResult, because the second call clears errno. The first
    // error is kept in code, and the base's error counts only when x had none.
    int code = libmResult(numerator, [&] { return std::log(x); });
    const int baseCode = libmResult(denominator, [&] { return std::log(base); });
    if (code == ExpressionOk)
        code = baseCode;
    result = numerator / denominator;
    // A base of 1 has the logarithm 0 and raises no errno, so the zero divisor has to be caught
    // here.
    if (code == ExpressionOk && denominator.doubleValue() == 0.0)
        code = ExpressionOutOfRange;
    return code;
}

// Rounds to the nearest integer and sends halves upwards: 2.5 gives 3, but -2.5 gives -2.
// std::round would give -3 there, so it can't simply replace these steps.
int round(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    const double x = arguments.at(0).toDouble();
    // Beyond 64 bits (or NaN) there is no integer to give; converting would be undefined.
    if (!(std::fabs(x) < 9223372036854775808.0)) {
        // The test is written as a negated "less than" because comparisons with NaN are false; a
        // plain "greater or equal" would let NaN through to the cast.
        result.setString(QString());
        return ExpressionOutOfRange;
    }
    double t = std::trunc(x);
    if (x >= 0.0) {
        if (x >= t + 0.5)
            t += 1.0;
    } else if (t - 0.5 > x) {
        // Reached only when x lies more than half below t: -2.6 truncates to -2, and -2.5 > -2.6
        // moves it to -3.
        t -= 1.0;
    }
    result.setInt64(static_cast<std::int64_t>(t));
    return ExpressionOk;
}

int rand(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    std::uint32_t r = 0;
    if (!platform::systemRandom32(r)) {
        // No draw is no number: a made-up one would look random and be anything but.
        result.setString(QString());
        return ExpressionUnknownError;
    }
    const double low = arguments.at(0).toDouble();
    // May be negative when the limits are given in reverse; the draw then runs downwards from the
    // first argument.
    const double span = (arguments.at(1) - arguments.at(0)).toDouble();
    // The divisor is the largest 32-bit value, so the fraction runs from 0 to 1 with both ends
    // included, and either limit can be drawn.
    return libmResult(result, [&] { return low + (double(r) / 4294967295.0) * span; });
}

int randgaussian(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    // A fresh generator for each call, so this function keeps no generator between draws.
    RandomGenerator generator;
    result.setDouble(generator.normal(arguments.at(0).toDouble(), arguments.at(1).toDouble()));
    return ExpressionOk;
}

int deg(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    // The factor is 180 divided by pi.
    result.setDouble(arguments.at(0).toDouble() * 57.29577951308232);
    return ExpressionOk;
}

int rad(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    // The factor is pi divided by 180.
    result.setDouble(arguments.at(0).toDouble() * 0.017453292519943295);
    return ExpressionOk;
}

// Only picks between values: the arguments arrive already evaluated, so the branch not taken has
// been evaluated too.
int ifelse(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2 && arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    if (arguments.at(0).toBool())
        result = arguments.at(1);
    else if (arguments.size() == 3)
        result = arguments.at(2);
    else
        result.clear();
    return ExpressionOk;
}

// Chooses by the sign of the first argument. With three arguments zero and positive share the last
// one, so select(5, a, b) gives b; with four they differ, so select(5, a, b, c) gives c.
int select(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3 && arguments.size() != 4)
        return ExpressionWrongArgumentCount;
    // Resolved once, so that the type test and the sign test see the same value even if the
    // argument is a reference that draws anew at every read.
    const ExpressionValue x = arguments.at(0).resolved();
    const double d = x.toDouble();
    if (!x.isNumeric() || std::isnan(d))
        result.clear();
    else if (d < 0.0)
        result = arguments.at(1);
    else if (d == 0.0)
        result = arguments.at(2);
    else
        result = arguments.at(arguments.size() == 4 ? 3 : 2);
    return ExpressionOk;
}

// The lower limit is tested first and so wins when the limits are crossed: clip(5, 10, 1) gives
// 10. A value equal to a limit is returned as it is.
int clip(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    const ExpressionValue& value = arguments.at(0);
    if (value < arguments.at(1))
        result = arguments.at(1);
    else if (value > arguments.at(2))
        result = arguments.at(2);
    else
        result = value;
    return ExpressionOk;
}

} // namespace builtin
} // namespace vortelan
