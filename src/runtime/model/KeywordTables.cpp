/*
 * Holds the words the runtime knows as constant tables and finds a word's id in them. An id is the
 * word's position in its table, so an entry put in before others renumbers them. Some tables run
 * in parallel and are joined by the same id: colours with their values, comparison names with
 * their operators, input masks with their patterns and keyboard kinds. Compile-time assertions
 * check the string tables for gaps. findKeyword relies on alphabetical order and jumps by first
 * letter, while findKeywordLinear takes a table in whatever order it is.
 */
#include "runtime/model/KeywordTables.h"

#include <iterator>

namespace vortelan {

namespace {

// A table shorter than its count would leave null entries behind; catch that at compile time.
template <std::size_t N>
constexpr bool allEntriesSet(const char* const (&table)[N])
{
    // N is the declared size of the array, and entries that an initializer leaves out are null
    // pointers. An initializer with too many entries does not compile in the first place, so the
    // short one is the only case to test for.
    for (const char* entry : table) {
        if (!entry)
            return false;
    }
    return true;
}

} // namespace

// Turns a word into its quoted spelling followed by a comma. The word lists take two macros, and
// passing this one for both gives each listed word the same plain text entry, whichever of the two
// the list applies to it.
#define VORTELAN_WORD_TEXT(w) #w,

// A constant at namespace scope is private to its source file unless it was declared extern
// before, so the tables rely on the header above to be visible to other sources.
constexpr const char* const elementTypeNames[elementTypeNameCount] = {
    VORTELAN_ELEMENT_TYPE_WORDS(VORTELAN_WORD_TEXT, VORTELAN_WORD_TEXT)};

constexpr const char* const attributeNames[attributeNameCount] = {
    VORTELAN_ATTRIBUTE_WORDS(VORTELAN_WORD_TEXT, VORTELAN_WORD_TEXT)};

// One more literal follows the list, after the comma that the last word brings along, so
// propertyNameCount has to be one more than the number of words.
constexpr const char* const propertyNames[propertyNameCount] = {
    VORTELAN_PROPERTY_WORDS(VORTELAN_WORD_TEXT, VORTELAN_WORD_TEXT) ""};

// Function objects take their names from this table by function id, so a change of order here
// gives existing ids other names.
constexpr const char* const functionNames[functionNameCount] = {
    VORTELAN_FUNCTION_WORDS(VORTELAN_WORD_TEXT, VORTELAN_WORD_TEXT)};

#undef VORTELAN_WORD_TEXT

// Alphabetical, with a shorter word before the longer ones that begin with it: stimulus comes
// before stimulushpos. A new column has to keep this order, or findKeyword can miss words.
constexpr const char* const dataColumnNames[dataColumnNameCount] = {
    "blockcode", "blocknum", "blocktimeout", "build", "correct", "date", "group", "inwindow", "latency", "memory",
    "posttrialpause", "pretrialpause", "response", "stimulus", "stimulushpos", "stimulusitem", "stimulusnumber",
    "stimulusonset", "stimulusvpos", "string", "subject", "time", "trialcode", "trialdata", "trialduration",
    "trialnum", "trialtimeout", "windowcenter",
};

// Not alphabetical, so a lookup needs findKeywordLinear. For "fast" (letter 5) findKeyword probes
// 5 * 4 / 26 = 0, sees "human", which sorts later, and ends with -1, while the linear search
// returns 2.
constexpr const char* const monkeyModeNames[monkeyModeNameCount] = {
    "human", "monkey", "fast", "monkeysceencapture",
};

constexpr const char* const animationTypeNames[animationTypeNameCount] = {
    "circle", "path", "points",
};

// Alphabetical up to serial. The last entry, selector, is outside that order: findKeyword narrows
// down to the gap between replacenot and sequence and returns -1, while findKeywordLinear returns
// 17.
constexpr const char* const selectionModeNames[selectionModeNameCount] = {
    "constant", "current", "expression", "linked", "next", "noreplace", "noreplacecorrect", "noreplaceerror",
    "noreplacenorepeat", "noreplacenot", "not", "random", "replace", "replacenorepeat", "replacenot", "sequence",
    "serial", "selector",
};

constexpr const char* const selectionOrderNames[selectionOrderNameCount] = {
    "random", "sequence",
};

constexpr const char* const horizontalAlignmentNames[horizontalAlignmentNameCount] = {
    "center", "left", "right",
};

constexpr const char* const verticalAlignmentNames[verticalAlignmentNameCount] = {
    "bottom", "center", "top",
};

constexpr const char* const speechSignalNames[speechSignalNameCount] = {
    "hypothesis", "identify", "phrase", "sound", "speech", "utterance",
};

constexpr const char* const orientationNames[orientationNameCount] = {
    "horizontal", "horizontalequal", "vertical",
};

constexpr const char* const comparisonNames[comparisonNameCount] = {
    "eq", "ge", "gt", "le", "lt", "ne",
};

// Follows the order of comparisonNames, not an order of its own, so that one id serves both: gt is
// 2 there and ">" is 2 here. The shared count checks only the length, not the pairing.
constexpr const char* const comparisonOperators[comparisonNameCount] = {
    "==", ">=", ">", "<=", "<", "!=",
};

// Here false and true are two choices among five, so their ids are not those of booleanNames: true
// is 4, not 1.
constexpr const char* const responseInterruptNames[responseInterruptNameCount] = {
    "false", "frames", "immediate", "trial", "true",
};

constexpr const char* const latencyDistributionNames[latencyDistributionNameCount] = {
    "constant", "exponential", "normal", "poisson", "uniform",
};

constexpr const char* const dataFormatNames[dataFormatNameCount] = {
    "comma", "fixed", "free", "tab",
};

constexpr const char* const responseModeNames[responseModeNameCount] = {
    "anykey", "anyresponse", "correct", "free", "noresponse", "timeout", "window",
};

constexpr const char* const portRegisterNames[portRegisterNameCount] = {
    "control", "data", "status",
};

// The id of each word equals its truth value, 0 for false and 1 for true, which alphabetical order
// happens to give as well.
constexpr const char* const booleanNames[booleanNameCount] = {
    "false", "true",
};

constexpr const char* const clockModeNames[clockModeNameCount] = {
    "clock", "stopwatch", "timer",
};

constexpr const char* const shapeNames[shapeNameCount] = {
    "circle", "rectangle", "triangle",
};

constexpr const char* const latencyMetricNames[latencyMetricNameCount] = {
    "max", "mean", "median", "min",
};

constexpr const char* const unitNames[unitNameCount] = {
    "cm", "in", "mm", "pct", "pt", "px",
};

constexpr const char* const selectionRateNames[selectionRateNameCount] = {
    "always", "block", "experiment", "trial",
};

constexpr const char* const groupAssignmentNames[groupAssignmentNameCount] = {
    "groupnumber", "random", "subjectnumber",
};

constexpr const char* const expressionConstantNames[expressionConstantNameCount] = {
    "M_E", "M_LOG2E", "M_LOG10E", "M_LN2", "M_LN10", "M_PI", "M_PI_2", "M_PI_4", "M_1_PI", "M_2_PI", "M_2_SQRTPI",
    "M_SQRT2", "notrial", "noblock", "noexpt",
};

// The last entry, dragdrop, stands after the alphabetical run and needs findKeywordLinear. In
// findKeyword its first probe is 3 * 21 / 26 = 2, lbuttonup, and the entries before that one sort
// after it too.
constexpr const char* const mouseEventNames[mouseEventNameCount] = {
    "lbuttondblclk", "lbuttondown", "lbuttonup", "mbuttondblclk", "mbuttondown", "mbuttonup", "mousemove",
    "mousewheel", "rbuttondblclk", "rbuttondown", "rbuttonup", "xbutton1dblclk", "xbutton1down", "xbutton1up",
    "xbutton2dblclk", "xbutton2down", "xbutton2up", "xbuttonndblclk", "xbuttonndown", "xbuttonnup", "dragdrop",
};

// Some entries begin with another entry, such as lpt and lptdata or mouse and mousekey. The
// searches compare whole words, so the shorter one is not taken for the longer.
constexpr const char* const inputDeviceNames[inputDeviceNameCount] = {
    "com", "dragdrop", "eyetracker", "instruct", "joystick", "keyboard", "likert", "lpt", "lptdata", "mouse",
    "mousekey", "mouseover", "openended", "speech", "surveyitem", "surveypage", "tcpiplistener", "touchscreen",
    "voice", "voicekey", "voicerecord", "xid",
};

// Out of alphabetical order, so a lookup needs findKeywordLinear: for eyetracker, findKeyword
// probes 4 * 2 / 26 = 0, sees false, which sorts later, and returns -1.
constexpr const char* const dataStreamNames[dataStreamNameCount] = {
    "false", "eyetracker",
};

constexpr const char* const modifierKeyNames[modifierKeyNameCount] = {
    "alt", "ctrl", "shift", "win",
};

// An id from this table also indexes xidProductCodes, so the two change together. The order is not
// alphabetical, which rules out findKeyword.
constexpr const char* const xidProductNames[xidProductNameCount] = {
    "lumina", "voicekey", "responsepad", "stimtracker",
};

constexpr const char* const dropPositionNames[dropPositionNameCount] = {
    "anywhere", "bottom", "center", "left", "right", "top",
};

// Sorted by character and not by number: button10 to button19 stand between button1 and button2.
// The entry "0" has id 0, which findKeywordLinear can return and findKeyword cannot, as it accepts
// only words that begin with a letter.
constexpr const char* const joystickInputNames[joystickInputNameCount] = {
    "0", "back", "button1", "button10", "button11", "button12", "button13", "button14", "button15", "button16",
    "button17", "button18", "button19", "button2", "button20", "button21", "button22", "button23", "button24",
    "button25", "button26", "button27", "button28", "button29", "button3", "button30", "button31", "button32",
    "button4", "button5", "button6", "button7", "button8", "button9", "change", "down", "forward", "left",
    "pov1back", "pov1forward", "pov1left", "pov1right", "pov2back", "pov2forward", "pov2left", "pov2right",
    "pov3back", "pov3forward", "pov3left", "pov3right", "pov4back", "pov4forward", "pov4left", "pov4right", "rback",
    "rdown", "rforward", "right", "rleft", "rright", "rup", "slider1left", "slider1right", "slider2left",
    "slider2right", "up",
};

// The positions serve as the numbers in inputMaskKeyboardKinds, so moving an entry changes the
// keyboard that a mask gets. The order is not alphabetical.
constexpr const char* const keyboardKindNames[keyboardKindNameCount] = {
    "default", "asciicapable", "numbersandpunctuation", "url", "numberpad", "phonepad", "namephonepad",
    "emailaddress", "decimalpad", "twitter", "websearch",
};

// Grouped by kind of measurement and not alphabetically, so finding a column by its name needs
// findKeywordLinear.
constexpr const char* const gazeColumnNames[gazeColumnNameCount] = {
    "date", "time", "groupid", "subjectid", "timestamp", "marker", "leftpixelx", "leftpixely", "rightpixelx",
    "rightpixely", "focuspixelx", "focuspixely", "leftgazex", "leftgazey", "leftgazez", "rightgazex", "rightgazey",
    "rightgazez", "lefteyex", "lefteyey", "lefteyez", "righteyex", "righteyey", "righteyez", "leftpupilwidth",
    "leftpupilheight", "rightpupilwidth", "rightpupilheight", "leftvalidity", "rightvalidity", "hasleftfixation",
    "leftfixationpixelx", "leftfixationpixely", "hasrightfixation", "rightfixationpixelx", "rightfixationpixely",
    "hasfocusfixation", "focusfixationpixelx", "focusfixationpixely",
};

// One number for each entry of xidProductNames, matched by position: 48 belongs to lumina and 83
// to stimtracker.
constexpr qint32 xidProductCodes[xidProductNameCount] = {48, 49, 50, 83};

// The id of a mask selects its entry in the two tables that follow, so a new mask needs an entry
// at the same position in all three.
constexpr const char* const inputMaskNames[inputMaskNameCount] = {
    "alphabetic", "alphanumeric", "creditcardnumber", "date", "decimal", "dollars", "emailaddress", "europeandate",
    "integer", "ipaddress", "negativeinteger", "negativeintegerorzero", "positiveinteger", "positiveintegerorzero",
    "socialsecuritynumber", "time", "url", "ustelephonenumber", "uszipcode",
};

// Ids into keyboardKindNames, in the order of inputMaskNames. The mask emailaddress has id 6 and
// gets 7, the kind of the same name; positiveinteger has id 12 and gets 4, numberpad.
constexpr int inputMaskKeyboardKinds[inputMaskNameCount] = {0, 0, 2, 2, 2, 2, 7, 2, 2, 8, 2, 2, 4, 4, 2, 2, 3, 2, 2};

// Regular expressions by mask id. As raw literals they hold backslashes and parentheses unescaped,
// and each ends only at the closing parenthesis followed by re and a quote. They test the shape of
// a text, not its meaning: date wants the month first and accepts 02/31/2000, while europeandate
// wants the day first. In dollars the sign follows the currency mark and a decimal point needs two
// digits, so $-5.00 matches and -$5.00 does not.
constexpr const char* const inputMaskPatterns[inputMaskNameCount] = {
    // alphabetic
    R"re(^[a-zA-Z]+$)re",
    // alphanumeric
    R"re(^[a-zA-Z0-9]+$)re",
    // creditcardnumber
    R"re(^(\d{4}-){3}\d{4}$|^(\d{4} ){3}\d{4}$|^\d{16}$)re",
    // date
    R"re(^(0[1-9]|1[012])[\/](0[1-9]|[12][0-9]|3[01])[\/](19|20)\d\d$)re",
    // decimal
    R"re(^[\+\-]?((\d+|(\d{1,3}(\,\d{3})*))|((\d*|(\d{1,3}(\,\d{3})*))\.(\d+|((\d{3}\,)*\d{1,3}))))$)re",
    // dollars
    R"re(^\$?[\+\-]?((\d+|(\d{1,3}(\,\d{3})*))|((\d*|(\d{1,3}(\,\d{3})*))\.\d\d))$)re",
    // emailaddress
    R"re(^(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){255,})(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){65,}@)(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22))(?:\.(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22)))*@(?:(?:(?!.*[^.]{64,})(?:(?:(?:xn--)?[a-z0-9]+(?:-[a-z0-9]+)*\.){1,126}){1,}(?:(?:[a-z][a-z0-9]*)|(?:(?:xn--)[a-z0-9]+))(?:-[a-z0-9]+)*)|(?:\[(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){7})|(?:(?!(?:.*[a-f0-9][:\]]){7,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?)))|(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){5}:)|(?:(?!(?:.*[a-f0-9]:){5,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3}:)?)))?(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))(?:\.(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))){3}))\]))$)re",
    // europeandate
    R"re(^(0[1-9]|[12][0-9]|3[01])[\/](0[1-9]|1[012])[\/](19|20)\d\d$)re",
    // integer
    R"re(^[\+\-]?(\d+|(\d{1,3}(\,\d{3})*))$)re",
    // ipaddress
    R"re(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)re",
    // negativeinteger
    R"re(^-((0*[1-9]\d*)|((([1-9]\d\d)|(0?[1-9]\d)|(0?0?[1-9])|(0{1,3}(\,0{3})*\,((00[1-9])|(0[1-9]\d)|([1-9]\d\d))))(\,\d{3})*))$)re",
    // negativeintegerorzero
    R"re(^(\+?(0+|(0{1,3}(\,0{3})*)))|(-(\d+|(\d{1,3}(\,\d{3})*)))$)re",
    // positiveinteger
    R"re(^\+?((0*[1-9]\d*)|((([1-9]\d\d)|(0?[1-9]\d)|(0?0?[1-9])|(0{1,3}(\,0{3})*\,((00[1-9])|(0[1-9]\d)|([1-9]\d\d))))(\,\d{3})*))$)re",
    // positiveintegerorzero
    R"re(^(-(0+|(0{1,3}(\,0{3})*)))|(\+?(\d+|(\d{1,3}(\,\d{3})*)))$)re",
    // socialsecuritynumber
    R"re(^\d{3}-\d{2}-\d{4}$)re",
    // time
    R"re(^([0-1][0-9]|[2][0-3]):([0-5][0-9])$)re",
    // url
    R"re(^((ht|f)tp(s?)\:\/\/|~/|/)?([\w]+:\w+@)?([a-zA-Z]{1}([\w\-]+\.)+([\w]{2,5}))(:[\d]{1,5})?((/?\w+/)+|/?)(\w+\.[\w]{3,4})?((\?\w+=\w+)?(&\w+=\w+)*)?$)re",
    // ustelephonenumber
    R"re(^[2-9]\d{2}-\d{3}-\d{4}$)re",
    // uszipcode
    R"re(^\d{5}([\-]\d{4})?$)re",
};

// Alphabetical for findKeyword and parallel to colorValues. Both spellings of gray are entries of
// their own, as in darkgray and darkgrey, so each needs its value at its own position.
constexpr const char* const colorNames[colorNameCount] = {
    "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black", "blanchedalmond",
    "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral", "cornflowerblue",
    "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray", "darkgreen", "darkgrey",
    "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred", "darksalmon",
    "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgray", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia",
    "gainsboro", "ghostwhite", "gold", "goldenrod", "gray", "green", "greenyellow", "grey", "honeydew", "hotpink",
    "indianred", "indigo", "ivory", "khaki", "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue",
    "lightcoral", "lightcyan", "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink",
    "lightsalmon", "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue",
    "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine", "mediumblue",
    "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
    "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite", "navy", "oldlace",
    "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise",
    "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "red", "rosybrown",
    "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell", "sienna", "silver", "skyblue",
    "slateblue", "slategray", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal", "thistle", "tomato",
    "transparent", "turquoise", "violet", "wheat", "white", "whitesmoke", "yellow", "yellowgreen",
};

// One byte each for alpha, red, green and blue, from the highest down: orange is FF, FF, A5, 00.
// All entries are opaque except transparent, whose alpha is 0. Several names share a value, such
// as aqua and cyan, so a value does not always lead back to one name.
constexpr quint32 colorValues[colorNameCount] = {
    0xFFF0F8FFu, 0xFFFAEBD7u, 0xFF00FFFFu, 0xFF7FFFD4u, 0xFFF0FFFFu, 0xFFF5F5DCu, 0xFFFFE4C4u, 0xFF000000u,
    0xFFFFEBCDu, 0xFF0000FFu, 0xFF8A2BE2u, 0xFFA52A2Au, 0xFFDEB887u, 0xFF5F9EA0u, 0xFF7FFF00u, 0xFFD2691Eu,
    0xFFFF7F50u, 0xFF6495EDu, 0xFFFFF8DCu, 0xFFDC143Cu, 0xFF00FFFFu, 0xFF00008Bu, 0xFF008B8Bu, 0xFFB8860Bu,
    0xFFA9A9A9u, 0xFF006400u, 0xFFA9A9A9u, 0xFFBDB76Bu, 0xFF8B008Bu, 0xFF556B2Fu, 0xFFFF8C00u, 0xFF9932CCu,
    0xFF8B0000u, 0xFFE9967Au, 0xFF8FBC8Fu, 0xFF483D8Bu, 0xFF2F4F4Fu, 0xFF2F4F4Fu, 0xFF00CED1u, 0xFF9400D3u,
    0xFFFF1493u, 0xFF00BFFFu, 0xFF696969u, 0xFF696969u, 0xFF1E90FFu, 0xFFB22222u, 0xFFFFFAF0u, 0xFF228B22u,
    0xFFFF00FFu, 0xFFDCDCDCu, 0xFFF8F8FFu, 0xFFFFD700u, 0xFFDAA520u, 0xFF808080u, 0xFF008000u, 0xFFADFF2Fu,
    0xFF808080u, 0xFFF0FFF0u, 0xFFFF69B4u, 0xFFCD5C5Cu, 0xFF4B0082u, 0xFFFFFFF0u, 0xFFF0E68Cu, 0xFFE6E6FAu,
    0xFFFFF0F5u, 0xFF7CFC00u, 0xFFFFFACDu, 0xFFADD8E6u, 0xFFF08080u, 0xFFE0FFFFu, 0xFFFAFAD2u, 0xFFD3D3D3u,
    0xFF90EE90u, 0xFFD3D3D3u, 0xFFFFB6C1u, 0xFFFFA07Au, 0xFF20B2AAu, 0xFF87CEFAu, 0xFF778899u, 0xFF778899u,
    0xFFB0C4DEu, 0xFFFFFFE0u, 0xFF00FF00u, 0xFF32CD32u, 0xFFFAF0E6u, 0xFFFF00FFu, 0xFF800000u, 0xFF66CDAAu,
    0xFF0000CDu, 0xFFBA55D3u, 0xFF9370DBu, 0xFF3CB371u, 0xFF7B68EEu, 0xFF00FA9Au, 0xFF48D1CCu, 0xFFC71585u,
    0xFF191970u, 0xFFF5FFFAu, 0xFFFFE4E1u, 0xFFFFE4B5u, 0xFFFFDEADu, 0xFF000080u, 0xFFFDF5E6u, 0xFF808000u,
    0xFF6B8E23u, 0xFFFFA500u, 0xFFFF4500u, 0xFFDA70D6u, 0xFFEEE8AAu, 0xFF98FB98u, 0xFFAFEEEEu, 0xFFDB7093u,
    0xFFFFEFD5u, 0xFFFFDAB9u, 0xFFCD853Fu, 0xFFFFC0CBu, 0xFFDDA0DDu, 0xFFB0E0E6u, 0xFF800080u, 0xFFFF0000u,
    0xFFBC8F8Fu, 0xFF4169E1u, 0xFF8B4513u, 0xFFFA8072u, 0xFFF4A460u, 0xFF2E8B57u, 0xFFFFF5EEu, 0xFFA0522Du,
    0xFFC0C0C0u, 0xFF87CEEBu, 0xFF6A5ACDu, 0xFF708090u, 0xFF708090u, 0xFFFFFAFAu, 0xFF00FF7Fu, 0xFF4682B4u,
    0xFFD2B48Cu, 0xFF008080u, 0xFFD8BFD8u, 0xFFFF6347u, 0x00000000u, 0xFF40E0D0u, 0xFFEE82EEu, 0xFFF5DEB3u,
    0xFFFFFFFFu, 0xFFF5F5F5u, 0xFFFFFF00u, 0xFF9ACD32u,
};

// Checked while compiling, so a gap stops the build and nothing runs at start-up. It has to come
// after the tables, whose contents it reads, and a new table is covered only once it is named
// here.
static_assert(allEntriesSet(elementTypeNames) && allEntriesSet(attributeNames) && allEntriesSet(propertyNames)
                  && allEntriesSet(functionNames) && allEntriesSet(dataColumnNames) && allEntriesSet(monkeyModeNames)
                  && allEntriesSet(animationTypeNames) && allEntriesSet(selectionModeNames)
                  && allEntriesSet(selectionOrderNames) && allEntriesSet(horizontalAlignmentNames)
                  && allEntriesSet(verticalAlignmentNames) && allEntriesSet(speechSignalNames)
                  && allEntriesSet(orientationNames) && allEntriesSet(comparisonNames)
                  && allEntriesSet(comparisonOperators) && allEntriesSet(responseInterruptNames)
                  && allEntriesSet(latencyDistributionNames) && allEntriesSet(dataFormatNames)
                  && allEntriesSet(responseModeNames) && allEntriesSet(portRegisterNames)
                  && allEntriesSet(booleanNames) && allEntriesSet(clockModeNames) && allEntriesSet(shapeNames)
                  && allEntriesSet(latencyMetricNames) && allEntriesSet(unitNames)
                  && allEntriesSet(selectionRateNames) && allEntriesSet(groupAssignmentNames)
                  && allEntriesSet(expressionConstantNames) && allEntriesSet(mouseEventNames)
                  && allEntriesSet(inputDeviceNames) && allEntriesSet(dataStreamNames)
                  && allEntriesSet(modifierKeyNames) && allEntriesSet(xidProductNames)
                  && allEntriesSet(dropPositionNames) && allEntriesSet(joystickInputNames)
                  && allEntriesSet(colorNames) && allEntriesSet(inputMaskNames) && allEntriesSet(inputMaskPatterns)
                  && allEntriesSet(keyboardKindNames) && allEntriesSet(gazeColumnNames),
              "every keyword table is filled to its count");
// Numbers left out of an initializer become 0 at the end of the array, so a nonzero last entry
// shows that none is missing. A test of every entry would fail on colorValues, where transparent
// is 0. The last entry of both tables therefore has to stay nonzero.
static_assert(colorValues[colorNameCount - 1] != 0 && xidProductCodes[xidProductNameCount - 1] != 0,
              "parallel value tables are filled to their count");

namespace {

// The overloads let one search template serve tables of C strings and tables of QString. The
// result is negative when the word sorts before the entry. Only the word has been lowercased, so
// an entry stored with capitals does not match.
int compareEntry(const QString& lowered, const char* entry)
{
    return lowered.compare(QLatin1String(entry), Qt::CaseSensitive);
}

int compareEntry(const QString& lowered, const QString& entry)
{
    return lowered.compare(entry, Qt::CaseSensitive);
}

// First-letter interpolation: the probe leans towards where the word's initial falls in a-z. Stored ids and the
// words that are deliberately unreachable (a leading digit, entries past count) depend on this exact probe.
template <typename Entry>
int interpolationSearch(const QString& word, const Entry* table, int count)
{
    // This also guards at(0) below, which needs at least one character.
    if (word.isEmpty())
        return -1;
    const QString lowered = word.toLower();
    const int first = lowered.at(0).unicode() - 'a';
    // Digits, underscores and letters outside a to z end here, because the probe formula needs a
    // value from 0 to 25.
    if (first < 0 || first > 25)
        return -1;
    int low = 0;
    int high = count;
    // In a sorted table the word, if present, is at low or above and below high. Each miss removes
    // at least the probed entry from that range, so the loop ends, at the latest with an empty
    // range.
    while (low < high) {
        // With first at most 25 the offset stays below high - low, so table[count] is not read.
        // For px in unitNames, 15 * 6 / 26 = 3 hits pct, which sorts earlier, and low becomes 4;
        // then 4 + 15 * 2 / 26 = 5 is px. For words in a the probe is low itself, so azure takes
        // five steps through colorNames.
        const int probe = low + (first * (high - low)) / 26;
        const int order = compareEntry(lowered, table[probe]);
        if (order < 0)
            high = probe;
        else if (order == 0)
            return probe;
        else
            low = probe + 1;
    }
    return -1;
}

// Goes through the entries from the front and returns the lowest matching id, so the order of the
// table does not matter and a word may begin with any character.
template <typename Entry>
int linearSearch(const QString& word, const Entry* table, int count)
{
    if (word.isEmpty())
        return -1;
    const QString lowered = word.toLower();
    for (int id = 0; id < count; ++id) {
        if (compareEntry(lowered, table[id]) == 0)
            return id;
    }
    return -1;
}

} // namespace

// Returns the word's position in the table, or -1 for an empty word or no match. The table has to
// hold at least count entries, none of them null, in lower case and alphabetical order. A smaller
// count hides the entries after it.
int findKeyword(const QString& word, const char* const* table, int count)
{
    return interpolationSearch(word, table, count);
}

// For tables of QString; whoever fills such a table has to keep it sorted and in lower case, as
// the compile-time checks above do not cover it.
int findKeyword(const QString& word, const QString* table, int count)
{
    return interpolationSearch(word, table, count);
}

// For tables out of alphabetical order, such as monkeyModeNames or gazeColumnNames. A word that is
// not found costs a comparison with each of the count entries.
int findKeywordLinear(const QString& word, const char* const* table, int count)
{
    return linearSearch(word, table, count);
}

// With a count of 0 the loop does not run, so the table is not read and the result is -1.
int findKeywordLinear(const QString& word, const QString* table, int count)
{
    return linearSearch(word, table, count);
}

} // namespace vortelan
