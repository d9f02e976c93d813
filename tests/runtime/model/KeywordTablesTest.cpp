/*
 * Checks the keyword tables and the two lookups that turn script words into ids, where an id is
 * simply a word's index in its table. allTables() lists the arrays with their real sizes and the
 * length of their sorted run, and the table tests walk that list or pick entries from it by name.
 * Sizes, order, digests and hand-picked anchors together pin each id, while the search tests feed
 * findKeyword and findKeywordLinear with odd case, blanks, cut counts and non-ASCII text. Colours
 * and input masks get further checks because they have value arrays that run parallel to their
 * names.
 */
#include "runtime/model/KeywordTables.h"

#include <QColor>
#include <QCryptographicHash>
#include <QRegExp>
#include <QStringList>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using namespace vortelan;

namespace {

// One row per keyword array. words points at the array under test rather than at a copy, so the
// tests read the same memory as the lookups. size covers the whole array, while sortedCount is the
// count handed to findKeyword; the two differ where a last entry stands out of order, as in
// mouseEventNames with 20 of 21.
struct Table
{
    const char* name;
    const char* const* words;
    int size;
    int sortedCount; // entries in ascending order from id 0; 0 for a table kept in its own order
};

// The identifier is used twice: as the text that table() looks up and as the array itself.
// std::size accepts only a real array, so a table that decayed to a pointer would not compile
// instead of giving a wrong size.
#define TABLE(t, sorted) Table{#t, t, int(std::size(t)), sorted}

// Sizes are read from the arrays themselves, so a count constant that drifts from its table shows here.
const std::vector<Table>& allTables()
{
    // Built on the first call and kept for the whole run, which is why table() can hand out
    // references into it. A new keyword array needs a row here and one in the expected sizes and
    // digests below, since both tests compare the number of rows.
    static const std::vector<Table> tables = {
        TABLE(elementTypeNames, 0),
        TABLE(attributeNames, 237),
        TABLE(propertyNames, 349),
        TABLE(functionNames, 134),
        TABLE(dataColumnNames, 28),
        TABLE(monkeyModeNames, 0),
        TABLE(animationTypeNames, 3),
        TABLE(selectionModeNames, selectionModeSearchCount),
        TABLE(selectionOrderNames, 2),
        TABLE(horizontalAlignmentNames, 3),
        TABLE(verticalAlignmentNames, 3),
        TABLE(speechSignalNames, 6),
        TABLE(orientationNames, 3),
        TABLE(comparisonNames, 6),
        TABLE(responseInterruptNames, 5),
        TABLE(latencyDistributionNames, 5),
        TABLE(dataFormatNames, 4),
        TABLE(responseModeNames, 7),
        TABLE(portRegisterNames, 3),
        TABLE(booleanNames, 2),
        TABLE(clockModeNames, 3),
        TABLE(shapeNames, 3),
        TABLE(latencyMetricNames, 4),
        TABLE(unitNames, 6),
        TABLE(selectionRateNames, 4),
        TABLE(groupAssignmentNames, 3),
        TABLE(expressionConstantNames, 0),
        TABLE(mouseEventNames, 20),
        TABLE(inputDeviceNames, 22),
        TABLE(dataStreamNames, 0),
        TABLE(modifierKeyNames, 4),
        TABLE(xidProductNames, 0),
        TABLE(dropPositionNames, 6),
        TABLE(joystickInputNames, 66),
        TABLE(colorNames, 148),
        TABLE(inputMaskNames, 19),
        TABLE(keyboardKindNames, 0),
        TABLE(gazeColumnNames, 0),
    };
    return tables;
}

#undef TABLE

// Finds a row by the exact array name, case included. An unknown name marks the test as failed but
// does not stop it, because ADD_FAILURE is non-fatal; the first row is then returned so that the
// caller still holds a valid reference.
const Table& table(const char* name)
{
    for (const Table& t : allTables()) {
        // The names are C strings, so they are compared by content; comparing the pointers would
        // depend on whether equal literals share storage.
        if (qstrcmp(t.name, name) == 0)
            return t;
    }
    ADD_FAILURE() << "no table " << name;
    return allTables().front();
}

// Digits and punctuation pass, since only upper case and codes above 0x7f are refused. An empty
// word passes as well, so the caller has to test for emptiness itself.
bool isLowerAscii(const QString& word)
{
    for (QChar c : word) {
        if (c.unicode() > 0x7f || c.isUpper())
            return false;
    }
    return true;
}

} // namespace

TEST(KeywordTables, SizesAndParallelTables)
{
    // Written out by hand on purpose: allTables() measures the arrays, so only literal numbers can
    // show that an entry was added or lost. A lost entry would shift each id after it.
    const std::vector<std::pair<const char*, int>> expected = {
        {"elementTypeNames", 53},       {"attributeNames", 237},          {"propertyNames", 350},
        {"functionNames", 134},         {"dataColumnNames", 28},          {"monkeyModeNames", 4},
        {"animationTypeNames", 3},      {"selectionModeNames", 18},       {"selectionOrderNames", 2},
        {"horizontalAlignmentNames", 3}, {"verticalAlignmentNames", 3},   {"speechSignalNames", 6},
        {"orientationNames", 3},        {"comparisonNames", 6},           {"responseInterruptNames", 5},
        {"latencyDistributionNames", 5}, {"dataFormatNames", 4},          {"responseModeNames", 7},
        {"portRegisterNames", 3},       {"booleanNames", 2},              {"clockModeNames", 3},
        {"shapeNames", 3},              {"latencyMetricNames", 4},        {"unitNames", 6},
        {"selectionRateNames", 4},      {"groupAssignmentNames", 3},      {"expressionConstantNames", 15},
        {"mouseEventNames", 21},        {"inputDeviceNames", 22},         {"dataStreamNames", 2},
        {"modifierKeyNames", 4},        {"xidProductNames", 4},           {"dropPositionNames", 6},
        {"joystickInputNames", 66},     {"colorNames", 148},              {"inputMaskNames", 19},
        {"keyboardKindNames", 11},      {"gazeColumnNames", 39},
    };
    // Comparing the row counts first catches a table that was added to allTables() but not to this
    // list. The loop below would not notice it, as it walks only the expected names.
    ASSERT_EQ(expected.size(), allTables().size());
    for (const auto& [name, size] : expected)
        EXPECT_EQ(table(name).size, size) << name;

    // Custom properties use the last index of propertyNames: 350 entries give 349 as the highest
    // id. That slot is also where the sorted run of 349 ends, so findKeyword, called with that
    // count, can't return the custom id.
    EXPECT_EQ(customPropertyId, 349);
    EXPECT_STREQ(propertyNames[customPropertyId], "");
    // One less than the 18 entries of selectionModeNames. The entry left out is "selector" at id
    // 17, which would belong before "serial" at id 16 and so can't take part in a search that
    // needs order.
    EXPECT_EQ(selectionModeSearchCount, 17);

    // These arrays are read with an id obtained from the matching name table. If one were shorter,
    // a valid id from the names would index past its end; if an entry were missing in the middle,
    // the values after it would belong to the wrong words.
    EXPECT_EQ(std::size(comparisonOperators), std::size(comparisonNames));
    EXPECT_EQ(std::size(colorValues), std::size(colorNames));
    EXPECT_EQ(std::size(inputMaskPatterns), std::size(inputMaskNames));
    EXPECT_EQ(std::size(inputMaskKeyboardKinds), std::size(inputMaskNames));
    EXPECT_EQ(std::size(xidProductCodes), std::size(xidProductNames));
}

// One loop over every searched table proves the transcription: each word sits in order and is found at its id.
TEST(KeywordTables, SortedTablesAreInOrderAndFindEveryEntryAtItsId)
{
    for (const Table& t : allTables()) {
        SCOPED_TRACE(t.name);
        // Runs over size rather than sortedCount, so entries behind the sorted run are checked for
        // lower case too.
        for (int id = 0; id < t.size; ++id) {
            const QString word = QLatin1String(t.words[id]);
            // Two exemptions: the expression constants contain upper case, such as M_PI, and slot
            // 349 belongs to custom properties. The id test needs no table name because only
            // propertyNames has more than 349 entries.
            if (qstrcmp(t.name, "expressionConstantNames") != 0 && id != customPropertyId) {
                EXPECT_TRUE(!word.isEmpty() && isLowerAscii(word)) << id << " '" << t.words[id] << "'";
            }
        }
        // Starts at 1 because each word is compared with the one before it. Strictly less is
        // required, so a duplicate fails just as a swapped pair does; with a duplicate, one of the
        // two ids could never be found. Tables with sortedCount 0 skip this loop and the next.
        for (int id = 1; id < t.sortedCount; ++id) {
            // Plain comparison by character code, not by locale, is the order the search needs. It
            // places "button10" (id 3) before "button2" (id 13), as '1' is less than '2'.
            EXPECT_LT(QString::compare(QString::fromLatin1(t.words[id - 1]), QString::fromLatin1(t.words[id]),
                                       Qt::CaseSensitive),
                      0)
                << t.words[id - 1] << " before " << t.words[id];
        }
        for (int id = 0; id < t.sortedCount; ++id) {
            const QString word = QLatin1String(t.words[id]);
            // findKeyword answers -1 for a word that doesn't begin with a letter from a to z, even
            // if the table holds it. The joystick entry "0" is such a word: it has id 0, yet -1 is
            // expected here.
            const int expected = (word.at(0) >= 'a' && word.at(0) <= 'z') ? id : -1;
            EXPECT_EQ(findKeyword(word, t.words, t.sortedCount), expected) << t.words[id];
            // The same id must come back for the upper-case form, so the search folds the case of
            // the word it is given; the tables themselves hold lower case.
            EXPECT_EQ(findKeyword(word.toUpper(), t.words, t.sortedCount), expected) << t.words[id];
        }
    }
}

// Covers the ids that no sorting rule can confirm. In these tables the position alone gives a word
// its id, so tidying them into alphabetical order would change the ids without any search failing.
TEST(KeywordTables, TablesOutOfAlphabeticalOrderKeepTheirIds)
{
    // "include", "vortelan", "instruct" at 18 to 20 show the break in order that gives
    // elementTypeNames a sortedCount of 0.
    EXPECT_STREQ(elementTypeNames[18], "include");
    EXPECT_STREQ(elementTypeNames[19], "vortelan");
    EXPECT_STREQ(elementTypeNames[20], "instruct");
    EXPECT_STREQ(elementTypeNames[47], "trial");
    EXPECT_STREQ(elementTypeNames[52], "xid");

    // "dragdrop" follows "xbuttonnup" although d comes before x; hence the sorted run of 20 in a
    // table of 21.
    EXPECT_STREQ(mouseEventNames[19], "xbuttonnup");
    EXPECT_STREQ(mouseEventNames[20], "dragdrop");
    EXPECT_STREQ(selectionModeNames[16], "serial");
    EXPECT_STREQ(selectionModeNames[17], "selector");

    // The loops below run to the table's own count and read these lists with at(), so an entry
    // added to a table has to be added to its list here as well.
    const QStringList runModes = {"human", "monkey", "fast", "monkeysceencapture"};
    for (int id = 0; id < monkeyModeNameCount; ++id)
        EXPECT_EQ(QLatin1String(monkeyModeNames[id]), runModes.at(id));

    const QStringList products = {"lumina", "voicekey", "responsepad", "stimtracker"};
    // The codes are character values, not small numbers: '1' is stored as 49. They share their
    // index with xidProductNames, so both are compared in one loop.
    const std::vector<qint32> codes = {'0', '1', '2', 'S'};
    for (int id = 0; id < xidProductNameCount; ++id) {
        EXPECT_EQ(QLatin1String(xidProductNames[id]), products.at(id));
        EXPECT_EQ(xidProductCodes[id], codes.at(id));
    }

    const QStringList constants = {"M_E",    "M_LOG2E", "M_LOG10E", "M_LN2",      "M_LN10",
                                   "M_PI",   "M_PI_2",  "M_PI_4",   "M_1_PI",     "M_2_PI",
                                   "M_2_SQRTPI", "M_SQRT2", "notrial", "noblock", "noexpt"};
    for (int id = 0; id < expressionConstantNameCount; ++id)
        EXPECT_EQ(QLatin1String(expressionConstantNames[id]), constants.at(id));

    EXPECT_STREQ(dataStreamNames[0], "false");
    EXPECT_STREQ(dataStreamNames[1], "eyetracker");
    EXPECT_STREQ(keyboardKindNames[0], "default");
    EXPECT_STREQ(keyboardKindNames[4], "numberpad");
    EXPECT_STREQ(keyboardKindNames[7], "emailaddress");
    EXPECT_STREQ(keyboardKindNames[8], "decimalpad");
    EXPECT_STREQ(keyboardKindNames[10], "websearch");
    EXPECT_STREQ(gazeColumnNames[0], "date");
    EXPECT_STREQ(gazeColumnNames[5], "marker");
    EXPECT_STREQ(gazeColumnNames[38], "focusfixationpixely");

    // Symbols are matched to comparison names by index. Moving one symbol would keep each lookup
    // working but make a word stand for a different comparison, which is why the whole order is
    // spelled out.
    const QStringList operators = {"==", ">=", ">", "<=", "<", "!="};
    for (int id = 0; id < comparisonNameCount; ++id)
        EXPECT_EQ(QLatin1String(comparisonOperators[id]), operators.at(id)) << comparisonNames[id];
}

namespace {

// Folds a word list into one SHA-1 value, in id order, so a changed letter, a swap, an added or a
// removed word each give another digest. Returns lower-case hex, the form in which the expected
// digests are written.
QByteArray wordsDigest(const char* const* words, int count)
{
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (int id = 0; id < count; ++id) {
        digest.addData(words[id], int(qstrlen(words[id])));
        // The separator marks where a word ends. Without it "ab", "c" and "a", "bc" would feed the
        // same bytes and a letter moved between neighbours would go unnoticed.
        digest.addData("\n", 1);
    }
    return digest.result().toHex();
}

} // namespace

// Ids are stored in scripts' elements and settings: a digest of each word list, in id order, pins every word.
// (Colour names are checked against Qt's own colour table instead.)
TEST(KeywordTables, WordListsArePinned)
{
    const std::vector<std::pair<const char*, const char*>> digests = {
        {"elementTypeNames", "f95bf59bbe5937aa78b39a799c21295cdf9bf17c"},
        {"attributeNames", "f2166bdaed078e4431c28975150689a6be9ce674"},
        {"propertyNames", "a2a90300ddf612564e19418cbf64c3e253f25b6b"},
        {"functionNames", "cef51fb59eb0075907100bbccdad015ba5479569"},
        {"dataColumnNames", "733345cba8f3175f77b722c4f3aac0557e76dfb3"},
        {"monkeyModeNames", "b170cde13709815c701192e9ba9fa62c4e5779d8"},
        {"animationTypeNames", "ae37aefbf5dbb78f6e45f8f60b759a1e288a9b40"},
        {"selectionModeNames", "a0cf60f80ce13a8abc50b93a14341f71ff5e1a18"},
        {"selectionOrderNames", "ed8b8988586de95fd03110773d0511c7169b988a"},
        {"horizontalAlignmentNames", "1623959bc9517b9d8993b147fa0c3007cd695e4a"},
        {"verticalAlignmentNames", "9d3820bb40214baf235d04f436e13c3f88c13fef"},
        {"speechSignalNames", "ce81abb00fefd7c62384bf58a5b7ea63cc923d97"},
        {"orientationNames", "95065d1366666e24fe7ad610983b8bef72cee573"},
        {"comparisonNames", "8051c3a30f40a1c0590f22e008c583f35f4230c9"},
        {"responseInterruptNames", "6cea7567de195cb1add7d0b9b2a8456c84967c4b"},
        {"latencyDistributionNames", "ddeee3a201f1abdaecec6bdd0668e58130426e21"},
        {"dataFormatNames", "215dcf8877fd8508aa47e36c6b519adee556b1a3"},
        {"responseModeNames", "fd3707b31af3fd24b62ba282a345985cca11ca75"},
        {"portRegisterNames", "b470395904c5bc6d3d2e9a85c69a63b64abd7ef8"},
        {"booleanNames", "72328440191c9df01c30f209c9cd66ac83c9edc2"},
        {"clockModeNames", "72169e9b04910e89fd735c6ab3b9a9382740f72d"},
        {"shapeNames", "553f0b6daaa54538975bbe4e2f6046060661cc86"},
        {"latencyMetricNames", "d419d29e7c3ac28f0fbc6860e6ae8da6ff00d2e3"},
        {"unitNames", "272ba14ba301ef20d94056cde6ee3501ffba4649"},
        {"selectionRateNames", "0b1eb7d58a762e047bc8d8f15625b389208f4578"},
        {"groupAssignmentNames", "541cb606a4263b6ca31472e4103e7344259a17b2"},
        {"expressionConstantNames", "4360fd91b38a3ca0e5e91ff6f4b51590c263c1ef"},
        {"mouseEventNames", "d5f2f124cd21ffbfdcd6a8da7e9f8a375900ef60"},
        {"inputDeviceNames", "0ab4f2987ca6e83cd9abac90891bd8a321809ad2"},
        {"dataStreamNames", "9d6f9fa489a7199d6f9316300de6637ea36faa49"},
        {"modifierKeyNames", "6d7197864d0c7124139138d48b8a57742f356a8c"},
        {"xidProductNames", "79f6c91b769af9e472c0488ee045f94e4f365902"},
        {"dropPositionNames", "4bf05d93230f5f671abfe0dc0a637be05336240d"},
        {"joystickInputNames", "64df122aad4846cfafce5a6bdc1e0b98c385cadb"},
        {"inputMaskNames", "49a7e13899a36a285f5909ccacb909274dc5d432"},
        {"keyboardKindNames", "aedfc9f1ea23ca346a63292d208433a3caa89084"},
        {"gazeColumnNames", "726b8403dcf29f4f8457f214e771fb9465ac61ce"},
    };
    ASSERT_EQ(digests.size() + 1, allTables().size()); // all but colorNames
    for (const auto& [name, digest] : digests) {
        const Table& t = table(name);
        // Hashes t.size words, so the entries behind a sorted run, such as "dragdrop", are pinned
        // too. EXPECT lets the loop go on, and one run names each list that changed.
        EXPECT_EQ(wordsDigest(t.words, t.size), QByteArray(digest)) << name;
    }
    // The operator symbols have no row in allTables(), so they are hashed on their own with the
    // count of the names they belong to.
    EXPECT_EQ(wordsDigest(comparisonOperators, comparisonNameCount),
              QByteArray("17e60e22f638138d72ed3bf878b7d84069227731"));
}

// Names single words with their ids, so that a shift shows at once which way it went, where a
// digest only says that something changed. It also ties the enum constants to the same numbers.
TEST(KeywordTables, AnchorIds)
{
    struct Anchor
    {
        const char* table;
        const char* word;
        int id;
    };
    const Anchor anchors[] = {
        {"propertyNames", "name", 198},          {"propertyNames", "typename", 325},
        {"propertyNames", "items", 97},          {"functionNames", "chartoscancode", 9},
        {"functionNames", "scancodetochar", 88}, {"attributeNames", "validresponse", 226},
        {"joystickInputNames", "button2", 13},   {"joystickInputNames", "button10", 3},
        {"colorNames", "aqua", 2},               {"colorNames", "cyan", 20},
        {"colorNames", "gray", 53},              {"colorNames", "grey", 56},
        {"colorNames", "transparent", 140},      {"colorNames", "yellowgreen", 147},
        {"elementTypeNames", "vortelan", 19},    {"inputDeviceNames", "keyboard", 5},
        {"responseModeNames", "anyresponse", 1}, {"responseModeNames", "noresponse", 4},
    };
    for (const Anchor& anchor : anchors) {
        const Table& t = table(anchor.table);
        // Fatal, since the next line indexes the array with this id and must not read past its
        // end.
        ASSERT_LT(anchor.id, t.size);
        EXPECT_STREQ(t.words[anchor.id], anchor.word) << anchor.table;
        // Tables in their own order are checked by position only, as "vortelan" at 19 in
        // elementTypeNames is; findKeyword gives no dependable answer on an unsorted table.
        if (t.sortedCount > 0) {
            EXPECT_EQ(findKeyword(QLatin1String(anchor.word), t.words, t.sortedCount), anchor.id) << anchor.word;
        }
    }

    // The id enums are expanded from the same word lists as the tables.
    EXPECT_EQ(ElementType::trial, 47);
    EXPECT_EQ(ElementType::vortelan, 19);
    EXPECT_EQ(AttributeId::validresponse, 226);
    // The enumerators carry a trailing underscore because not, default and typename are reserved
    // words in C++. The table entry stays without it, so an enumerator's spelling can't be taken
    // as the script word.
    EXPECT_STREQ(attributeNames[AttributeId::not_], "not");
    EXPECT_STREQ(attributeNames[AttributeId::default_], "default");
    EXPECT_EQ(PropertyId::name, 198);
    EXPECT_EQ(PropertyId::typename_, 325);
    // The last searchable property id is 348, directly below the custom slot. A property added to
    // the list therefore moves customPropertyId as well.
    EXPECT_EQ(PropertyId::z, customPropertyId - 1);
    EXPECT_EQ(FunctionId::scancodetochar, 88);
    EXPECT_EQ(FunctionId::zofp, functionNameCount - 1);
}

// Takes Qt's named colours as the independent reference for each entry. QColor::rgba() packs the
// value as 0xAARRGGBB, so "aliceblue" is expected as 0xFFF0F8FF: full alpha, then red F0, green F8
// and blue FF.
TEST(KeywordTables, ColorValuesArePackedArgb)
{
    for (int id = 0; id < colorNameCount; ++id) {
        const QColor reference(QLatin1String(colorNames[id]));
        // Stops the test at a name Qt doesn't know, because the value of an invalid QColor says
        // nothing about the table.
        ASSERT_TRUE(reference.isValid()) << colorNames[id];
        EXPECT_EQ(colorValues[id], reference.rgba()) << colorNames[id];
    }
    const auto value = [](const char* name) {
        const int id = findKeyword(QLatin1String(name), colorNames, colorNameCount);
        // A name that isn't found gives 0xdeadbeef instead of an index of -1. The marker differs
        // from each literal expected below, 0 for "transparent" included, so a failed lookup can't
        // pass for a colour there.
        return id < 0 ? 0xdeadbeefu : colorValues[id];
    };
    EXPECT_EQ(value("aliceblue"), 0xFFF0F8FFu);
    EXPECT_EQ(value("cornflowerblue"), 0xFF6495EDu);
    EXPECT_EQ(value("yellowgreen"), 0xFF9ACD32u);
    // Synonyms share a value but not an id: "aqua" is 2 and "cyan" is 20. A colour value therefore
    // doesn't lead back to one name.
    EXPECT_EQ(value("aqua"), value("cyan"));
    EXPECT_EQ(value("gray"), value("grey"));
    EXPECT_EQ(value("transparent"), 0u);
}

TEST(KeywordTablesSearch, FindKeyword)
{
    // count is kept apart from the table so that a case can offer the search fewer entries than
    // the array has, or none.
    struct Case
    {
        const char* word;
        const char* const* table;
        int count;
        int id;
    };
    // Case is ignored, but blanks are not trimmed and part of a word is no match: "me" doesn't
    // find "median", and "medianmin" finds neither "median" nor "min". The count is a hard limit:
    // "trial" has id 3, so a count of 3 covers only ids 0 to 2 and gives -1.
    const Case cases[] = {
        {"Trial", selectionRateNames, selectionRateNameCount, 3},
        {"TRIAL", selectionRateNames, selectionRateNameCount, 3},
        {"trial", selectionRateNames, selectionRateNameCount, 3},
        {"", selectionRateNames, selectionRateNameCount, -1},
        {" trial", selectionRateNames, selectionRateNameCount, -1},
        {"trial ", selectionRateNames, selectionRateNameCount, -1},
        {"serial", selectionModeNames, selectionModeSearchCount, 16},
        {"selector", selectionModeNames, selectionModeSearchCount, -1},
        {"median", latencyMetricNames, latencyMetricNameCount, 2},
        {"min", latencyMetricNames, latencyMetricNameCount, 3},
        {"medianmin", latencyMetricNames, latencyMetricNameCount, -1},
        {"me", latencyMetricNames, latencyMetricNameCount, -1},
        {"0", joystickInputNames, joystickInputNameCount, -1}, // in the table, never found
        {"1abc", joystickInputNames, joystickInputNameCount, -1},
        {"_abc", colorNames, colorNameCount, -1},
        {"zzz", colorNames, colorNameCount, -1},
        {"whitesmoke", colorNames, colorNameCount, 145},
        {"trial", selectionRateNames, 0, -1},
        {"always", selectionRateNames, 0, -1},
        {"trial", selectionRateNames, 3, -1}, // beyond the searched count
    };
    for (const Case& c : cases)
        EXPECT_EQ(findKeyword(QString::fromUtf8(c.word), c.table, c.count), c.id) << "'" << c.word << "'";

    // Words outside ASCII never reach the table, whatever their lower case is.
    EXPECT_EQ(findKeyword(QStringLiteral("\u00e4rger"), colorNames, colorNameCount), -1);
    // The first letter is the Cyrillic U+0422, which looks like a Latin T. Spelled with the Latin
    // letter, the word would be found at id 3.
    EXPECT_EQ(findKeyword(QStringLiteral("\u0422rial"), selectionRateNames, selectionRateNameCount), -1);
    // Begins like "blue", so this one gets past the first-letter test and must be refused for its
    // last character.
    EXPECT_EQ(findKeyword(QStringLiteral("blu\u00e9"), colorNames, colorNameCount), -1);
    EXPECT_EQ(findKeyword(QString(), colorNames, colorNameCount), -1);
}

// The linear search needs no order, which makes it the lookup for tables with a sortedCount of 0
// and for entries behind a sorted run. It ignores case as well and keeps to the same rules for
// blanks, null strings and counts.
TEST(KeywordTablesSearch, FindKeywordLinear)
{
    EXPECT_EQ(findKeywordLinear(QStringLiteral("fast"), monkeyModeNames, monkeyModeNameCount), 2);
    // The match follows the stored spelling letter by letter; the word with "screen" in the next
    // line gets -1.
    EXPECT_EQ(findKeywordLinear(QStringLiteral("MonkeySceenCapture"), monkeyModeNames, monkeyModeNameCount), 3);
    EXPECT_EQ(findKeywordLinear(QStringLiteral("monkeyscreencapture"), monkeyModeNames, monkeyModeNameCount), -1);
    const int voicekey = findKeywordLinear(QStringLiteral("voicekey"), xidProductNames, xidProductNameCount);
    EXPECT_EQ(voicekey, 1);
    EXPECT_EQ(xidProductCodes[voicekey], 49);
    EXPECT_EQ(findKeywordLinear(QStringLiteral("dragdrop"), mouseEventNames, mouseEventNameCount), 20);
    EXPECT_EQ(findKeywordLinear(QStringLiteral("xbuttonnup"), mouseEventNames, mouseEventNameCount), 19);
    // "dragdrop" has id 20 and needs a count of at least 21; with 20 it falls just outside the
    // range.
    EXPECT_EQ(findKeywordLinear(QStringLiteral("dragdrop"), mouseEventNames, 20), -1);
    EXPECT_EQ(findKeywordLinear(QString(), mouseEventNames, mouseEventNameCount), -1);
    EXPECT_EQ(findKeywordLinear(QStringLiteral(" fast"), monkeyModeNames, monkeyModeNameCount), -1);
    EXPECT_EQ(findKeywordLinear(QStringLiteral("fast"), monkeyModeNames, 0), -1);
    // The linear search does not care about a leading digit.
    EXPECT_EQ(findKeywordLinear(QStringLiteral("0"), joystickInputNames, joystickInputNameCount), 0);

    // The interpolation search relies on order; dragdrop sits out of order and is missed by it.
    EXPECT_EQ(findKeyword(QStringLiteral("dragdrop"), mouseEventNames, mouseEventNameCount), -1);
}

// Both searches also accept a table of QString. The colour names are copied into such a table, and
// the ids must equal those of the literal array, so callers can switch between the two forms.
TEST(KeywordTablesSearch, TextTablesAnswerLikeLiteralTables)
{
    std::vector<QString> colors;
    for (const char* name : colorNames)
        colors.push_back(QLatin1String(name));
    for (int id = 0; id < colorNameCount; ++id) {
        // Upper-casing the word shows that case is folded in this form too. The pointer from
        // data() stays valid because the vector no longer grows after the loop above.
        EXPECT_EQ(findKeyword(colors[id].toUpper(), colors.data(), colorNameCount), id);
        EXPECT_EQ(findKeywordLinear(colors[id], colors.data(), colorNameCount), id);
    }
    EXPECT_EQ(findKeyword(QStringLiteral(" red"), colors.data(), colorNameCount), -1);
    EXPECT_EQ(findKeywordLinear(QString(), colors.data(), colorNameCount), -1);
}

// Follows a mask name to its id, and from there to a keyboard kind and a pattern, both stored at
// the same index. The patterns are first pinned byte by byte, then compiled, then tried on sample
// texts.
TEST(KeywordTables, InputMasks)
{
    // The result is itself an index into keyboardKindNames: "positiveinteger" leads to 4, which is
    // "numberpad", and "ipaddress" to 8, "decimalpad". An unknown mask gives -1, which none of the
    // expected kinds equals.
    const auto kind = [](const char* mask) {
        const int id = findKeyword(QLatin1String(mask), inputMaskNames, inputMaskNameCount);
        return id < 0 ? -1 : inputMaskKeyboardKinds[id];
    };
    EXPECT_EQ(kind("alphabetic"), 0);
    EXPECT_EQ(kind("positiveinteger"), 4);
    EXPECT_EQ(kind("positiveintegerorzero"), 4);
    EXPECT_EQ(kind("ipaddress"), 8);
    EXPECT_EQ(kind("emailaddress"), 7);
    EXPECT_EQ(kind("url"), 3);
    EXPECT_EQ(kind("uszipcode"), 2);
    // Each stored kind must be a usable index into keyboardKindNames, including those of masks not
    // named above.
    for (int id = 0; id < inputMaskNameCount; ++id) {
        EXPECT_GE(inputMaskKeyboardKinds[id], 0);
        EXPECT_LT(inputMaskKeyboardKinds[id], keyboardKindNameCount);
    }

    // Scripts rely on these exact patterns; the digest catches any edit of a single byte.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    int totalLength = 0;
    for (const char* pattern : inputMaskPatterns) {
        digest.addData(pattern, int(qstrlen(pattern)));
        digest.addData("\n", 1);
        totalLength += int(qstrlen(pattern));
    }
    // Counts the pattern bytes without the separators. When the digest fails, an unchanged total
    // points to a replaced character, a changed one to text gained or lost.
    EXPECT_EQ(totalLength, 2151);
    EXPECT_EQ(digest.result().toHex(), QByteArray("747f3e18275142843fc1e73874e38565117e6a55"));
    EXPECT_STREQ(inputMaskPatterns[18], "^\\d{5}([\\-]\\d{4})?$");
    // Each number must fit one of three branches, which limits it to 255. For 256 the first stops
    // at the 6, the second at the 5, and the third takes "25" and then meets a 6 where the dot
    // should be.
    EXPECT_STREQ(inputMaskPatterns[9],
                 "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$");

    // Compiles each pattern, also those without a sample below, so that a syntax error is reported
    // with the mask's name and the parser's own message.
    for (int id = 0; id < inputMaskNameCount; ++id) {
        const QRegExp re{QString::fromLatin1(inputMaskPatterns[id]), Qt::CaseSensitive, QRegExp::RegExp};
        EXPECT_TRUE(re.isValid()) << inputMaskNames[id] << ": " << qPrintable(re.errorString());
    }

    struct Sample
    {
        const char* mask;
        const char* text;
        bool matches;
    };
    // Each mask listed has a text it must accept and one it must refuse. 31/12/1999 and 12/31/1999
    // appear under both date masks with opposite results, so swapping the two patterns would fail.
    const Sample samples[] = {
        {"alphabetic", "Hello", true},          {"alphabetic", "Hello1", false},
        {"alphanumeric", "abc123", true},        {"alphanumeric", "abc 123", false},
        {"creditcardnumber", "1234-5678-9012-3456", true}, {"creditcardnumber", "1234-5678", false},
        {"date", "12/31/1999", true},            {"date", "31/12/1999", false},
        {"europeandate", "31/12/1999", true},    {"europeandate", "12/31/1999", false},
        {"decimal", "-1,234.56", true},          {"decimal", "1.2.3", false},
        {"dollars", "$1,234.50", true},          {"dollars", "$1.5", false},
        {"integer", "+1,234", true},             {"integer", "12a", false},
        {"ipaddress", "192.168.0.1", true},      {"ipaddress", "256.1.1.1", false},
        {"negativeinteger", "-12", true},        {"negativeinteger", "12", false},
        {"positiveinteger", "12", true},         {"positiveinteger", "0", false},
        {"socialsecuritynumber", "123-45-6789", true}, {"socialsecuritynumber", "123456789", false},
        {"time", "23:59", true},                 {"time", "24:00", false},
        {"url", "http://www.example.com/index.html", true}, {"url", "no url", false},
        {"ustelephonenumber", "212-555-1234", true}, {"ustelephonenumber", "112-555-1234", false},
        {"uszipcode", "12345-6789", true},       {"uszipcode", "1234", false},
        {"emailaddress", "someone@example.com", true}, {"emailaddress", "someone@", false},
    };
    for (const Sample& s : samples) {
        const int id = findKeyword(QLatin1String(s.mask), inputMaskNames, inputMaskNameCount);
        // Fatal, because an id of -1 would read in front of the pattern array.
        ASSERT_GE(id, 0) << s.mask;
        QRegExp re{QString::fromLatin1(inputMaskPatterns[id]), Qt::CaseSensitive, QRegExp::RegExp};
        if (!re.isValid())
            continue; // reported above
        // exactMatch() requires the whole text to fit, so "Hello1" is refused even though its
        // first five letters match.
        EXPECT_EQ(re.exactMatch(QLatin1String(s.text)), s.matches) << s.mask << " '" << s.text << "'";
    }
}
