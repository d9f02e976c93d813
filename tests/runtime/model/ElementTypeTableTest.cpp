/*
 * Pins the static table of element types and checks the name lookups built on top of it. The first
 * group of tests reads elementTypeInfos, elementTypeNames and attributeNames directly by index,
 * while the ElementTypeTableLookups group goes mostly through functions such as findElementType,
 * findAttributeId and isValidAttribute. Those lookups depend on shared indexes that can be cleared
 * and rebuilt, so a test that clears them has to leave them filled for whatever runs next. Type
 * numbers are positions in the table, which means that inserting or moving a type shifts the
 * expected values in several tests at once.
 */
#include "runtime/model/ElementTypeTable.h"

#include <QCryptographicHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace vortelan;

namespace {

// Indexes the name table directly without a range check, so callers must pass a value from 0 to
// elementTypeNameCount - 1.
QString typeName(int type)
{
    return QLatin1String(elementTypeNames[type]);
}

QString attributeName(int id)
{
    return QLatin1String(attributeNames[id]);
}

// Searches the row linearly and compares case-sensitively, so the name must be spelled as in
// attributeNames. The result points into the row's own list, or is nullptr when the type does not
// accept the attribute. The loop stops at attributeCount because the unused entries behind it hold
// id 0, which would otherwise match the attribute with that id.
const AttributeRef* findRef(const ElementTypeInfo& info, const char* name)
{
    for (int i = 0; i < info.attributeCount; ++i) {
        if (qstrcmp(attributeNames[info.attributes[i].id], name) == 0)
            return &info.attributes[i];
    }
    return nullptr;
}

// Keeps the table order, so comparing the result with a QStringList checks the sequence as well as
// the names.
QStringList parseFirstNames(int type)
{
    QStringList names;
    const ElementTypeInfo& info = elementTypeInfos[type];
    for (int i = 0; i < info.parseFirstCount; ++i)
        names << attributeName(info.parseFirst[i].id);
    return names;
}

// Names present in attributeNames that no element type accepts. Two tests rely on the list: one
// expects exactly these names to be unused, the other expects isValidAttribute to reject them.
// Entries must match the table's spelling, since contains() is case-sensitive here.
const QStringList orphanNames = {"correctkeys",     "finish",         "fontquality", "maxfixationtime",
                                 "minfixationtime", "responsedevice", "videosync"};

// Restores the indexes whatever a test does to them.
struct IndexGuard
{
    // Working from a destructor means the rebuild also happens when a failed ASSERT returns from
    // the test early. The other lookup tests do not build the indexes themselves and would fail
    // against empty ones.
    ~IndexGuard() { initializeElementIndexes(); }
};

} // namespace

TEST(ElementTypeTable, RowCountsAndKinds)
{
    struct Row
    {
        int type;
        int parseFirstCount;
        int attributeCount;
        int kindFlags;
    };
    // Entries must stand in type number order, because the loop below matches them by position.
    // kindFlags is a sum of bits: read together with KindFlagsAgreeWithTheirTypeLists, port's 0x5
    // is Stimulus (0x1) plus NamedInstances (0x4), and systembeep's 0x11 is Stimulus plus
    // BuiltInObject (0x10).
    const Row rows[] = {
        {ElementType::batch, 0, 7, 0x0},          {ElementType::block, 0, 28, 0x4},
        {ElementType::caption, 0, 8, 0x4},        {ElementType::checkboxes, 1, 19, 0x4},
        {ElementType::clearscreen, 0, 0, 0x37},   {ElementType::clock, 1, 22, 0x7},
        {ElementType::computer, 0, 0, 0x30},      {ElementType::counter, 1, 6, 0x4},
        {ElementType::data, 1, 10, 0x20},         {ElementType::defaults, 1, 36, 0x24},
        {ElementType::display, 0, 0, 0x30},       {ElementType::dropdown, 1, 18, 0x4},
        {ElementType::expressions, 0, 0, 0x60},   {ElementType::expt, 0, 26, 0x4},
        {ElementType::eyetracker, 3, 13, 0x20},   {ElementType::html, 4, 16, 0x7},
        {ElementType::htmlpage, 1, 1, 0x4},       {ElementType::image, 1, 10, 0x4},
        {ElementType::include, 0, 2, 0x0},        {ElementType::vortelan, 0, 0, 0x30},
        {ElementType::instruct, 1, 14, 0x20},     {ElementType::item, 0, 0, 0x4},
        {ElementType::joystick, 0, 0, 0x30},      {ElementType::likert, 5, 49, 0x4},
        {ElementType::list, 0, 10, 0x4},          {ElementType::listbox, 1, 18, 0x4},
        {ElementType::monkey, 0, 2, 0x20},        {ElementType::mouse, 0, 0, 0x30},
        {ElementType::namingtrial, 1, 33, 0x8},   {ElementType::openended, 6, 53, 0x4},
        {ElementType::page, 0, 0, 0x4},           {ElementType::parameters, 0, 0, 0x60},
        {ElementType::picture, 4, 21, 0x7},       {ElementType::port, 4, 9, 0x5},
        {ElementType::radiobuttons, 1, 18, 0x4},  {ElementType::response, 1, 19, 0x4},
        {ElementType::script, 0, 0, 0x30},        {ElementType::shape, 0, 21, 0x7},
        {ElementType::slider, 0, 20, 0x4},        {ElementType::sound, 3, 10, 0x5},
        {ElementType::summarydata, 1, 7, 0x20},   {ElementType::survey, 0, 41, 0x4},
        {ElementType::surveypage, 5, 51, 0x4},    {ElementType::systembeep, 0, 0, 0x11},
        {ElementType::tcpiplistener, 0, 3, 0x0},  {ElementType::text, 4, 29, 0x7},
        {ElementType::textbox, 0, 20, 0x4},       {ElementType::trial, 7, 47, 0x4},
        {ElementType::usermanual, 0, 0, 0x0},     {ElementType::values, 0, 0, 0x60},
        {ElementType::variables, 0, 3, 0x8},      {ElementType::video, 5, 23, 0x7},
        {ElementType::xid, 3, 9, 0x5},
    };
    // Has to be an ASSERT: the loop runs to elementTypeNameCount and would read past the end of
    // rows if the table had grown.
    ASSERT_EQ(int(std::size(rows)), elementTypeNameCount);
    for (int i = 0; i < elementTypeNameCount; ++i) {
        const Row& row = rows[i];
        // Stops at the first misplaced row, since every comparison after it would set one type's
        // numbers against another's.
        ASSERT_EQ(row.type, i);
        const ElementTypeInfo& info = elementTypeInfos[i];
        EXPECT_EQ(info.parseFirstCount, row.parseFirstCount) << qPrintable(typeName(i));
        EXPECT_EQ(info.attributeCount, row.attributeCount) << qPrintable(typeName(i));
        EXPECT_EQ(info.kindFlags, row.kindFlags) << qPrintable(typeName(i));
    }
}

// Every row, flag and parse-first entry in one canonical text: "type:kind:first,...:attribute,..." with "!" for
// mandatory and "~" for deprecated entries. A single changed flag or name changes the digest.
TEST(ElementTypeTable, TableContentIsPinned)
{
    // Joins entries in table order, so reordering a list changes the digest too. The first entry
    // of namingtrial is mandatory and deprecated and comes out as "correctresponse!~"; an empty
    // list gives an empty string.
    const auto refs = [](const AttributeRef* list, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << attributeName(list[i].id) + QLatin1String(list[i].mandatory ? "!" : "")
                    + QLatin1String(list[i].deprecated ? "~" : "");
        }
        return names.join(QLatin1Char(','));
    };
    QByteArray text;
    for (int type = 0; type < elementTypeNameCount; ++type) {
        const ElementTypeInfo& info = elementTypeInfos[type];
        // The flags are written in hexadecimal, so clearscreen, with no attributes at all, becomes
        // "clearscreen:37::". Passing all four values to one arg() call substitutes them in a
        // single pass.
        text += QStringLiteral("%1:%2:%3:%4\n")
                    .arg(typeName(type), QString::number(info.kindFlags, 16),
                         refs(info.parseFirst, info.parseFirstCount), refs(info.attributes, info.attributeCount))
                    .toLatin1();
    }
    // An intended change to the table needs a new digest here. A mismatch shows just the two
    // hashes; the row-by-row tests are the ones that help to locate the difference. toHex() yields
    // lower-case digits, so the expected text must be lower case as well.
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex(),
              QByteArray("72af6cbecdd65d875212f70767616b4effc695c4"));
}

TEST(ElementTypeTable, RowsAreWellFormed)
{
    for (int type = 0; type < elementTypeNameCount; ++type) {
        // Adds the type name to failures reported inside the loop, which would otherwise show only
        // an index or an attribute name.
        SCOPED_TRACE(qPrintable(typeName(type)));
        const ElementTypeInfo& info = elementTypeInfos[type];
        // Both counts are checked first because the loops below use them as bounds into the row's
        // lists. A failed ASSERT ends the whole test, so later types are then not examined.
        ASSERT_LE(info.parseFirstCount, maxParseFirstCount);
        ASSERT_LE(info.attributeCount, maxAttributeCount);

        std::set<int> seen;
        for (int i = 0; i < info.attributeCount; ++i) {
            const AttributeRef& ref = info.attributes[i];
            ASSERT_GE(ref.id, 0);
            ASSERT_LT(ref.id, attributeNameCount);
            // insert() reports false in second when the id is already in the set, which is how a
            // repeated attribute within one type is caught.
            EXPECT_TRUE(seen.insert(ref.id).second) << "named twice: " << attributeNames[ref.id];
            EXPECT_LE(ref.mandatory, 1);
            EXPECT_LE(ref.deprecated, 1);
        }
        // Entries behind the count must be zero. Zero also passes the id range check above, so it
        // cannot serve as an end marker; code that walks a row has to stop at attributeCount.
        for (int i = info.attributeCount; i < maxAttributeCount; ++i) {
            const AttributeRef& ref = info.attributes[i];
            EXPECT_TRUE(ref.id == 0 && ref.mandatory == 0 && ref.deprecated == 0) << i;
        }
        // A parse-first entry is a second copy of an entry in the full set, not an addition to it:
        // trial's 7 are among its 47. The flags are stored in both places, so changing one without
        // the other fails here.
        for (int i = 0; i < info.parseFirstCount; ++i) {
            const AttributeRef& first = info.parseFirst[i];
            const AttributeRef* inSet = findRef(info, attributeNames[first.id]);
            ASSERT_NE(inSet, nullptr) << "parse-first but not accepted: " << attributeNames[first.id];
            EXPECT_EQ(inSet->mandatory, first.mandatory) << attributeNames[first.id];
            EXPECT_EQ(inSet->deprecated, first.deprecated) << attributeNames[first.id];
        }
        for (int i = info.parseFirstCount; i < maxParseFirstCount; ++i)
            EXPECT_TRUE(info.parseFirst[i].id == 0 && info.parseFirst[i].mandatory == 0) << i;
    }
}

TEST(ElementTypeTable, ParseFirstListsAndMandatoryFlags)
{
    EXPECT_EQ(parseFirstNames(ElementType::trial),
              QStringList({"beginresponseframe", "beginresponsetime", "inputdevice", "responseframe",
                           "responsetime", "validkeys", "validresponse"}));
    EXPECT_EQ(parseFirstNames(ElementType::eyetracker),
              QStringList({"plugin", "aoidurationthreshold", "aoihitcountthreshold"}));
    const ElementTypeInfo& eyetracker = elementTypeInfos[ElementType::eyetracker];
    EXPECT_EQ(eyetracker.parseFirst[0].mandatory, 1);
    EXPECT_EQ(eyetracker.parseFirst[1].mandatory, 0);
    EXPECT_EQ(eyetracker.parseFirst[2].mandatory, 0);
    EXPECT_EQ(parseFirstNames(ElementType::video),
              QStringList({"monitor", "stream", "items", "numitems", "select"}));
    EXPECT_EQ(parseFirstNames(ElementType::port), QStringList({"items", "numitems", "port", "select"}));

    const ElementTypeInfo& trial = elementTypeInfos[ElementType::trial];
    // The positions follow from the trial list compared above: index 5 is the sixth name and index
    // 6 the seventh. If that order changes, these two lines must change with it.
    EXPECT_EQ(trial.parseFirst[5].deprecated, 1); // validkeys
    EXPECT_EQ(trial.parseFirst[6].deprecated, 0); // validresponse

    const ElementTypeInfo& namingtrial = elementTypeInfos[ElementType::namingtrial];
    // ASSERT rather than EXPECT, because with an empty list the lines below would be looking at an
    // unused entry.
    ASSERT_EQ(namingtrial.parseFirstCount, 1);
    EXPECT_EQ(namingtrial.parseFirst[0].id, AttributeId::correctresponse);
    EXPECT_EQ(namingtrial.parseFirst[0].mandatory, 1);
    EXPECT_EQ(namingtrial.parseFirst[0].deprecated, 1);

    // Mandatory in the set but not parse-first, so the mandatory check does not cover them.
    struct Case
    {
        int type;
        const char* attribute;
    };
    // Whether an attribute is parse-first is decided per type: "port" is in the parse-first list
    // of the port type but not in that of tcpiplistener.
    const Case notParsedFirst[] = {{ElementType::list, "items"},
                                   {ElementType::tcpiplistener, "port"},
                                   {ElementType::clock, "mode"},
                                   {ElementType::xid, "product"}};
    for (const Case& c : notParsedFirst) {
        const AttributeRef* ref = findRef(elementTypeInfos[c.type], c.attribute);
        ASSERT_NE(ref, nullptr) << c.attribute;
        EXPECT_EQ(ref->mandatory, 1) << c.attribute;
        EXPECT_FALSE(parseFirstNames(c.type).contains(QLatin1String(c.attribute))) << c.attribute;
    }
}

TEST(ElementTypeTable, KindFlagsAgreeWithTheirTypeLists)
{
    // Each list must be the complete set of carriers for its flag, since the loop below also
    // checks the types that are not listed. A type with several bits appears several times:
    // clearscreen, 0x37, is in five of the lists.
    const std::vector<std::pair<int, QStringList>> carriers = {
        {ElementFlags::Stimulus,
         {"clearscreen", "clock", "html", "picture", "port", "shape", "sound", "systembeep", "text", "video", "xid"}},
        {ElementFlags::VisualStimulus, {"clearscreen", "clock", "html", "picture", "shape", "text", "video"}},
        {ElementFlags::NamedInstances,
         {"block",   "caption", "checkboxes", "clearscreen", "clock",   "counter",  "defaults", "dropdown",
          "expt",    "html",    "htmlpage",   "image",       "item",    "likert",   "list",     "listbox",
          "openended", "page",  "picture",    "port",        "radiobuttons", "response", "shape", "slider",
          "sound",   "survey",  "surveypage", "text",        "textbox", "trial",    "video",    "xid"}},
        {ElementFlags::HiddenFromCompletion, {"namingtrial", "variables"}},
        {ElementFlags::BuiltInObject,
         {"clearscreen", "computer", "display", "vortelan", "joystick", "mouse", "script", "systembeep"}},
        {ElementFlags::SingleInstance,
         {"clearscreen", "computer", "data", "defaults", "display", "expressions", "eyetracker", "vortelan",
          "instruct", "joystick", "monkey", "mouse", "parameters", "script", "summarydata", "values"}},
        {ElementFlags::FreeAttributeNames, {"expressions", "parameters", "values"}},
    };
    int allBits = 0;
    for (const auto& [flag, types] : carriers) {
        allBits |= flag;
        for (int type = 0; type < elementTypeNameCount; ++type) {
            // Comparing two booleans catches both directions, a listed type that lacks the flag
            // and an unlisted one that has it.
            EXPECT_EQ(hasElementFlag(type, quint8(flag)), types.contains(typeName(type)))
                << qPrintable(typeName(type)) << " flag " << flag;
        }
    }
    // Masks out the bits covered by the lists above, so a type that carries a bit without a list
    // of its own fails here.
    for (int type = 0; type < elementTypeNameCount; ++type)
        EXPECT_EQ(elementTypeInfos[type].kindFlags & ~allBits, 0) << qPrintable(typeName(type));
    for (const char* none : {"batch", "include", "tcpiplistener", "usermanual"})
        EXPECT_EQ(elementTypeInfos[findElementType(QLatin1String(none))].kindFlags, 0) << none;
    // The nearest invalid values on either side, -1 and one past the last type, must give false
    // instead of reading outside the table.
    EXPECT_FALSE(hasElementFlag(-1, ElementFlags::Stimulus));
    EXPECT_FALSE(hasElementFlag(elementTypeNameCount, ElementFlags::Stimulus));
}

TEST(ElementTypeTable, EveryAttributeButTheOrphansBelongsToSomeType)
{
    // Collects the union of the attributes of all rows, indexed by attribute id. The comparison
    // then works both ways: an unused name missing from orphanNames fails, and so does an orphan
    // that some type has started to accept.
    std::vector<bool> used(attributeNameCount, false);
    for (const ElementTypeInfo& info : elementTypeInfos) {
        for (int i = 0; i < info.attributeCount; ++i)
            used[info.attributes[i].id] = true;
    }
    for (int id = 0; id < attributeNameCount; ++id)
        EXPECT_EQ(used[id], !orphanNames.contains(attributeName(id))) << attributeNames[id];
}

TEST(ElementTypeTableLookups, FindElementType)
{
    // The literal numbers pin table positions counted from 0, so a type inserted before trial
    // moves it from 47 to 48. Case is ignored, but the whole name must match: "trials" and "
    // trial" with its leading space both give -1.
    const std::vector<std::pair<QString, int>> cases = {
        {"TRIAL", 47}, {"trial", 47}, {"vortelan", 19}, {"Include", 18}, {"trials", -1},
        {"", -1},      {" trial", -1}, {"\u00e9", -1},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(findElementType(name), type) << qPrintable(name);
    // A round trip through the upper-case name. It also shows that names are unique, because two
    // types sharing one could not both get their own number back.
    for (int type = 0; type < elementTypeNameCount; ++type)
        EXPECT_EQ(findElementType(typeName(type).toUpper()), type);
    EXPECT_EQ(elementTypeIndex().size(), elementTypeNameCount);
}

TEST(ElementTypeTableLookups, FindAttributeId)
{
    // The lookup is limited to the attributes of the given type. "columns" is a real attribute,
    // found for data below, yet gives -1 for trial, and an invalid type number gives -1 for any of
    // the names tried.
    EXPECT_EQ(findAttributeId(ElementType::trial, QStringLiteral("ValidResponse")), 226);
    EXPECT_EQ(findAttributeId(ElementType::trial, QStringLiteral("columns")), -1);
    EXPECT_EQ(findAttributeId(ElementType::trial, QString()), -1);
    EXPECT_EQ(findAttributeId(-1, QStringLiteral("timeout")), -1);
    EXPECT_EQ(findAttributeId(-1, QStringLiteral("columns")), -1);
    EXPECT_EQ(findAttributeId(ElementType::data, QStringLiteral("COLUMNS")), AttributeId::columns);

    // The per-type indexes agree with the rows they are built from.
    for (int type = 0; type < elementTypeNameCount; ++type) {
        const ElementTypeInfo& info = elementTypeInfos[type];
        // Equal sizes together with the round trip below show that the index holds the row's
        // attributes and nothing more.
        EXPECT_EQ(elementAttributeNames(type).size(), info.attributeCount) << qPrintable(typeName(type));
        EXPECT_EQ(elementAttributeIds(type).size(), info.attributeCount) << qPrintable(typeName(type));
        for (int i = 0; i < info.attributeCount; ++i) {
            const int id = info.attributes[i].id;
            EXPECT_EQ(findAttributeId(type, attributeName(id).toUpper()), id);
            EXPECT_TRUE(isValidAttribute(type, attributeName(id)));
        }
    }
    EXPECT_TRUE(elementAttributeNames(-1).isEmpty());
    EXPECT_TRUE(elementAttributeIds(elementTypeNameCount).isEmpty());
    EXPECT_EQ(elementTypeInfo(-1), nullptr);
    EXPECT_EQ(elementTypeInfo(elementTypeNameCount), nullptr);
    // Compares addresses: the function hands out the table row itself, not a copy.
    EXPECT_EQ(elementTypeInfo(ElementType::trial), &elementTypeInfos[ElementType::trial]);
}

TEST(ElementTypeTableLookups, IsValidAttribute)
{
    struct Case
    {
        int type;
        const char* name;
        bool valid;
    };
    // Three rules meet here. Types with free attribute names, and eyetracker, accept unlisted
    // words but reject characters such as "-", ";" and brackets. The item type accepts names made
    // of digits, including the empty name, so "12" passes while "1a" and "-1" do not. Types like
    // trial accept just their listed attributes, in any case, which leaves clearscreen, with none
    // listed, rejecting "timeout".
    const Case cases[] = {
        {ElementType::values, "score", true},        {ElementType::values, "my value", true},
        {ElementType::values, "a-b", false},         {ElementType::values, "x;y", false},
        {ElementType::values, "f(x)", false},        {ElementType::expressions, "total", true},
        {ElementType::parameters, "a/b", false},     {ElementType::eyetracker, "trackerhost", true},
        {ElementType::eyetracker, "Plugin", true},   {ElementType::eyetracker, "x[1]", false},
        {ElementType::item, "12", true},             {ElementType::item, "1a", false},
        {ElementType::item, "", true},               {ElementType::item, "-1", false},
        {ElementType::item, "\u0661\u0662", true}, // Arabic-Indic digits are decimal digits too
        {ElementType::item, "Items", true}, // obsolete, kept so that the item element can warn about it
        {ElementType::trial, "timeout", true},       {ElementType::trial, "TimeOut", true},
        {ElementType::trial, "score", false},        {ElementType::trial, "", false},
        {ElementType::trial, " timeout", false},     {ElementType::clearscreen, "timeout", false},
    };
    // Decoding as UTF-8 is what turns the escaped Arabic-Indic digits into two characters that can
    // be recognised as digits.
    for (const Case& c : cases)
        EXPECT_EQ(isValidAttribute(c.type, QString::fromUtf8(c.name)), c.valid)
            << qPrintable(typeName(c.type)) << " '" << c.name << "'";

    // These types are skipped because a plain word can be valid there without being listed.
    // eyetracker has to be named by hand, as it does not carry the FreeAttributeNames flag. item
    // stays in the loop, since orphan names are not numbers.
    const QList<int> freeNames = {ElementType::expressions, ElementType::eyetracker, ElementType::parameters,
                                  ElementType::values};
    for (int type = 0; type < elementTypeNameCount; ++type) {
        if (freeNames.contains(type))
            continue;
        for (const QString& orphan : orphanNames)
            EXPECT_FALSE(isValidAttribute(type, orphan)) << qPrintable(typeName(type)) << " " << qPrintable(orphan);
    }
}

TEST(ElementTypeTableLookups, IsValidName)
{
    // Spaces, dots, underscores and accented letters are allowed, and so is the empty name. A
    // single forbidden character rejects the name wherever it stands, including at the very end as
    // in "trailing-".
    const std::vector<std::pair<QString, bool>> cases = {
        {"", true},      {"my.element", true}, {"my element", true}, {"\u00e9l\u00e9ment", true},
        {"a_b", true},   {"a/b", false},       {"a<b", false},       {"a>b", false},
        {"a,b", false},  {"x[1]", false},      {"x]", false},        {"f(x)", false},
        {"a;b", false},  {"a-b", false},       {"trailing-", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidName(name), valid) << qPrintable(name);
}

TEST(ElementTypeTableLookups, StimulusKinds)
{
    // text has flags 0x7 and so passes both checks; sound has 0x5, without the visual bit 0x2, and
    // passes just the first; trial has 0x4 and passes neither.
    EXPECT_TRUE(isVisualStimulusType(ElementType::text));
    EXPECT_TRUE(isStimulusType(ElementType::text));
    EXPECT_FALSE(isVisualStimulusType(ElementType::sound));
    EXPECT_TRUE(isStimulusType(ElementType::sound));
    EXPECT_FALSE(isStimulusType(ElementType::trial));
    for (int outside : {-1, elementTypeNameCount, 1000}) {
        EXPECT_FALSE(isStimulusType(outside)) << outside;
        EXPECT_FALSE(isVisualStimulusType(outside)) << outside;
    }
}

TEST(ElementTypeTableLookups, ClearedIndexesFindNothingUntilRebuilt)
{
    IndexGuard guard;
    // Clearing affects the indexes, not the table. trial's row still lists "timeout", but
    // isValidAttribute answers from the index and therefore says false until the rebuild.
    clearElementIndexes();
    EXPECT_EQ(findElementType(QStringLiteral("trial")), -1);
    EXPECT_EQ(findAttributeId(ElementType::trial, QStringLiteral("timeout")), -1);
    EXPECT_FALSE(isValidAttribute(ElementType::trial, QStringLiteral("timeout")));
    EXPECT_TRUE(elementTypeIndex().isEmpty());

    initializeElementIndexes();
    // A rebuild has to replace what is there instead of adding to it, because the guard runs it
    // once more on indexes that are already filled.
    initializeElementIndexes(); // rebuilding twice leaves one entry per name
    EXPECT_EQ(findElementType(QStringLiteral("trial")), 47);
    EXPECT_EQ(findAttributeId(ElementType::trial, QStringLiteral("timeout")), AttributeId::timeout);
    EXPECT_EQ(elementTypeIndex().size(), elementTypeNameCount);
}
