/*
 * Turns an expression error code into the fixed English text that goes with it. The code is a
 * direct index into a static table, so entry order is the whole mapping: a text inserted in the
 * middle would shift the meaning of the codes after it, and new ones belong at the end. The
 * returned pointer refers to static storage and must not be freed.
 */
#include "runtime/model/ExpressionError.h"

namespace vortelan {

const char* expressionErrorMessage(int code)
{
    // Indexed by code; the texts are shown verbatim to script authors.
    static const char* const texts[] = {
        "No error.",
        "Null pointer passed to function.",
        "Item not found.",
        "Item not found.",
        "Expression contains invalid characters.",
        "Expression was parsed already but unsuccessfully.",
        "Expression was successfully parsed already.",
        "Expression is empty.",
        "Missing parenthesis.",
        "Unmatched parenthesis.",
        "Unmatched quote.",
        "Unmatched bracket.",
        "Expression contains a syntax error.",
        "Expression is missing a semicolon at the end.",
        "Expression contains an invalid identifier.",
        "Expression contains an unknown function.",
        "An argument with an invalid value was passed to a function.",
        "Expression contains the wrong number of arguments in a function call.",
        "Expression is invalid.",
        "Unable to do an assignment.",
        "A parameter or result was out of range.",
        "Attempted a division by zero.",
        "Variable list is undefined.",
        "Expression was broken by break function.",
        "Expression contains an unknown element or property name.",
        "Invalid escape sequence.",
        "Missing open bracket '{'.",
        "Missing open bracket '}'.",
        "A close bracket '}' was found inside parentheses.",
        "An open parenthesis '(' was found inside brackets.",
        "A close parenthesis ')' was found inside brackets.",
        "The expression attempts to set the value of read-only property.",
        "The expression recurses infinitely.",
        "Unknown error.",
        "The expression nests too deeply.",
    };
    // Taken from the array itself, so the bound follows when a text is appended; 35 texts accept
    // codes 0 to 34.
    constexpr int count = int(sizeof(texts) / sizeof(texts[0]));
    // Both ends are checked because the code is a plain int: -1 and 35 both get the fallback text
    // instead of reading outside the table.
    if (code < 0 || code >= count)
        return "Unknown error.";
    return texts[code];
}

} // namespace vortelan
