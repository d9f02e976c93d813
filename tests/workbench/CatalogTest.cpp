/*
 * Compares the generated language tables with hand-kept expectations and with the runtime's own
 * name tables, so that either side changing alone fails a test. Small lookup helpers find records
 * by name, and row helpers turn an element's member lists into name sets. The self-checks cover
 * structure and counts, the lookup tests build and clear process-wide tables, and the text tests
 * hold help texts to shape rules. The last test runs the Python generator on damaged copies of the
 * data file and reads its exit code and error output. Tests of the lookups clear that shared state
 * first, as they depend on starting empty.
 */
#include "support/TestSupport.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "workbench/catalog/LanguageCatalog.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The catalog checked against the runtime's keyword and element tables, which it must never drift from,
// and against the counts and texts that the script editor relies on.

namespace catalog_test {

using namespace vortelan::catalog;

// Widens a Latin-1 view into an owning QString, which the tests need for splitting, searching and
// conversion to std::string.
QString text(QLatin1String s)
{
    return QString(s);
}

// Scans for the record name, case-sensitively, so a variant is found as "items_counter" and not by
// its keyword "items". The result points into the static table and is null for an unknown name;
// many callers dereference it at once, so the names they pass must exist.
const AttributeDescriptor* attribute(const char* name)
{
    for (const AttributeDescriptor& a : attributeDescriptors)
        if (a.name == QLatin1String(name))
            return &a;
    return nullptr;
}

// Null is an ordinary answer here: the pairing of block and experiment statistics uses it to skip
// a total that has no twin.
const PropertyDescriptor* property(const char* name)
{
    for (const PropertyDescriptor& p : propertyDescriptors)
        if (p.name == QLatin1String(name))
            return &p;
    return nullptr;
}

// Linear search by name, used where a test knows the word and not its numeric id.
const FunctionDescriptor* function(const char* name)
{
    for (const FunctionDescriptor& f : functionDescriptors)
        if (f.name == QLatin1String(name))
            return &f;
    return nullptr;
}

// Returns the position in the table, which equals the type id because each row's id is checked
// against its index. An unknown name gives -1, for which elementDescriptor hands out its empty row
// instead of reading outside the table.
int elementType(const char* name)
{
    for (int t = 0; t < elementDescriptorCount; ++t)
        if (elementDescriptors[t].name == QLatin1String(name))
            return t;
    return -1;
}

// The names of the records that a row lists, of one kind.
std::set<std::string> attributeNamesOf(const ElementDescriptor& row)
{
    // A set drops order and repeats, so comparisons made with it say which names a row lists, not
    // in what sequence or how often.
    std::set<std::string> names;
    for (int i = 0; i < row.attributeCount; ++i)
        names.insert(text(row.attributes[i]->name).toStdString());
    return names;
}

std::set<std::string> propertyNamesOf(const ElementDescriptor& row)
{
    std::set<std::string> names;
    for (int i = 0; i < row.propertyCount; ++i)
        names.insert(text(row.properties[i]->name).toStdString());
    return names;
}

// Expected name lists are written as one string of words. Where a list runs over several adjacent
// literals, each piece but the last must end in a space, or the words on either side of the join
// would merge into one name.
std::set<std::string> split(const char* words)
{
    std::set<std::string> out;
    for (const QString& w : QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(w.toStdString());
    return out;
}

// Patterns hold their alternative forms separated by character 8. Empty parts are dropped, so an
// empty pattern yields an empty list; checks that look for stray separators split again without
// dropping them.
QStringList alternatives(QLatin1String pattern)
{
    return text(pattern).split(QChar(8), Qt::SkipEmptyParts);
}

// One line of the table below, matched to an element type purely by position. A new type must be
// inserted at its own index, since a line in the wrong place shifts the expectations of the types
// after it.
struct RowCounts
{
    // Holds the complete flag word, including the bits above 0x7F that the comparison with the
    // runtime masks off.
    quint16 flags;
    int attributes;
    int properties;
    int functions;
};

// Flags and counts of every row, by element type.
const RowCounts expectedRows[elementDescriptorCount] = {
    {0x0000, 7, 7, 0}, // batch
    {0x0804, 28, 76, 0}, // block
    {0x0204, 8, 13, 0}, // caption
    {0x0204, 19, 23, 0}, // checkboxes
    {0x0037, 0, 5, 0}, // clearscreen
    {0x0007, 22, 52, 3}, // clock
    {0x0030, 0, 16, 2}, // computer
    {0x0104, 6, 12, 0}, // counter
    {0x0020, 10, 10, 0}, // data
    {0x0024, 36, 17, 0}, // defaults
    {0x0030, 0, 7, 6}, // display
    {0x0204, 18, 24, 0}, // dropdown
    {0x0060, 0, 2, 0}, // expressions
    {0x0004, 26, 75, 0}, // expt
    {0x0020, 13, 64, 0}, // eyetracker
    {0x0007, 16, 33, 7}, // html
    {0x1004, 1, 3, 0}, // htmlpage
    {0x0204, 10, 15, 0}, // image
    {0x0000, 2, 3, 0}, // include
    {0x0030, 0, 4, 0}, // vortelan
    {0x0020, 14, 18, 0}, // instruct
    {0x0004, 0, 5, 7}, // item
    {0x0030, 0, 9, 0}, // joystick
    {0x0404, 49, 83, 10}, // likert
    {0x0104, 10, 24, 10}, // list
    {0x0204, 18, 24, 0}, // listbox
    {0x0020, 2, 8, 0}, // monkey
    {0x0030, 0, 3, 0}, // mouse
    {0x0408, 33, 67, 10}, // namingtrial
    {0x0404, 53, 89, 10}, // openended
    {0x1004, 0, 4, 0}, // page
    {0x0060, 0, 2, 0}, // parameters
    {0x0007, 21, 38, 7}, // picture
    {0x0005, 9, 24, 7}, // port
    {0x0204, 18, 22, 0}, // radiobuttons
    {0x0004, 19, 14, 0}, // response
    {0x0030, 0, 15, 3}, // script
    {0x0007, 21, 43, 7}, // shape
    {0x0204, 20, 21, 0}, // slider
    {0x0005, 10, 24, 7}, // sound
    {0x0020, 7, 10, 0}, // summarydata
    {0x0804, 41, 72, 0}, // survey
    {0x0404, 51, 64, 10}, // surveypage
    {0x0011, 0, 22, 7}, // systembeep
    {0x0000, 3, 2, 0}, // tcpiplistener
    {0x0007, 29, 48, 7}, // text
    {0x0204, 20, 20, 0}, // textbox
    {0x0404, 47, 79, 10}, // trial
    {0x0000, 0, 0, 0}, // usermanual
    {0x0060, 0, 2, 0}, // values
    {0x0008, 3, 4, 0}, // variables
    {0x0007, 23, 40, 7}, // video
    {0x0005, 9, 29, 7}, // xid
};

// Walks the catalog, the runtime's type names and expectedRows with one index, so the three must
// share the same order. Sums gathered on the way are compared at the end with fixed totals.
TEST(CatalogSelfCheck, RowsMatchTheElementTypesAndTheirCounts)
{
    int attributes = 0, properties = 0, functions = 0;
    for (int t = 0; t < elementDescriptorCount; ++t) {
        // Names the row in failure messages; the EXPECT checks carry on after a mismatch, so one
        // run can report several rows.
        SCOPED_TRACE(vortelan::elementTypeNames[t]);
        const ElementDescriptor& row = elementDescriptors[t];
        // Id equal to index is what lets other code use a type id directly as a subscript.
        EXPECT_EQ(row.id, t);
        EXPECT_EQ(text(row.name), QLatin1String(vortelan::elementTypeNames[t]));
        EXPECT_EQ(row.flags, expectedRows[t].flags);
        EXPECT_EQ(row.attributeCount, expectedRows[t].attributes);
        EXPECT_EQ(row.propertyCount, expectedRows[t].properties);
        EXPECT_EQ(row.functionCount, expectedRows[t].functions);
        // Rejects a bit that no declared flag accounts for, even if the expected table were edited
        // to contain it.
        EXPECT_EQ(row.flags & ~ElementFlags::all, 0);
        attributes += row.attributeCount;
        properties += row.propertyCount;
        functions += row.functionCount;
        // Null past each count, set below it.
        for (int i = 0; i < maxElementAttributes; ++i)
            EXPECT_EQ(row.attributes[i] != nullptr, i < row.attributeCount) << "attribute slot " << i;
        for (int i = 0; i < maxElementProperties; ++i)
            EXPECT_EQ(row.properties[i] != nullptr, i < row.propertyCount) << "property slot " << i;
        for (int i = 0; i < maxElementFunctions; ++i)
            EXPECT_EQ(row.functions[i] != nullptr, i < row.functionCount) << "function slot " << i;
    }
    // These are the column sums of expectedRows, so adding one member to one element means
    // changing both its line there and the total here. The function column, for example, adds up
    // to 144 from the twenty rows that have functions.
    EXPECT_EQ(attributes, 752);
    EXPECT_EQ(properties, 1390);
    EXPECT_EQ(functions, 144);

    // The longest row fixes the size of the pointer arrays: openended has 53 attributes, 89
    // properties and 10 functions. Giving it one more member therefore means raising the matching
    // maximum, and a maximum larger than needed fails here too.
    const ElementDescriptor& openended = elementDescriptor(vortelan::ElementType::openended);
    EXPECT_EQ(openended.attributeCount, maxElementAttributes);
    EXPECT_EQ(openended.propertyCount, maxElementProperties);
    EXPECT_EQ(openended.functionCount, maxElementFunctions);
    // The opposite extreme: a type with no members at all still has a proper row.
    const ElementDescriptor& usermanual = elementDescriptor(vortelan::ElementType::usermanual);
    EXPECT_EQ(usermanual.attributeCount + usermanual.propertyCount + usermanual.functionCount, 0);
}

TEST(CatalogSelfCheck, RowsAgreeWithTheRuntimeElementTable)
{
    int runtimeAttributes = 0;
    for (int t = 0; t < elementDescriptorCount; ++t) {
        SCOPED_TRACE(vortelan::elementTypeNames[t]);
        const ElementDescriptor& row = elementDescriptors[t];
        const vortelan::ElementTypeInfo* info = vortelan::elementTypeInfo(t);
        // Stops the test before the pointer is used, as the following checks read through it.
        ASSERT_NE(info, nullptr);
        // The low seven bits are shared with the runtime and the higher ones belong to the
        // catalog. For likert, 0x0404 & 0x7F leaves 0x04, which is what the runtime's kindFlags
        // must hold.
        EXPECT_EQ(row.flags & 0x7F, info->kindFlags);
        // Equal raw bits do not prove that the named constants agree, so three flags are also
        // tested by name through each side's own definitions.
        EXPECT_EQ(bool(row.flags & ElementFlags::Stimulus), vortelan::hasElementFlag(t, vortelan::ElementFlags::Stimulus));
        EXPECT_EQ(bool(row.flags & ElementFlags::VisualStimulus),
                  vortelan::hasElementFlag(t, vortelan::ElementFlags::VisualStimulus));
        EXPECT_EQ(bool(row.flags & ElementFlags::BuiltIn),
                  vortelan::hasElementFlag(t, vortelan::ElementFlags::BuiltInObject));

        // Multisets ignore the order in which the two sides list attributes but keep repeats, so
        // an id listed twice on one side only still shows as a difference.
        std::multiset<int> catalogIds, runtimeIds;
        int required = 0;
        for (int i = 0; i < row.attributeCount; ++i) {
            catalogIds.insert(row.attributes[i]->id);
            // Adds the boolean as 0 or 1. The limit of one per row is what allows the skeleton
            // test further down to store a single keyword for each element.
            required += row.attributes[i]->required;
        }
        for (int i = 0; i < info->attributeCount; ++i)
            runtimeIds.insert(info->attributes[i].id);
        runtimeAttributes += info->attributeCount;
        EXPECT_EQ(catalogIds, runtimeIds);
        // Turning the multiset into a set shrinks it if an id repeats. A row may thus list a
        // keyword's base record or one of its variants, but not two records with the same id.
        EXPECT_EQ(std::set<int>(catalogIds.begin(), catalogIds.end()).size(), catalogIds.size()) << "an id twice";
        EXPECT_LE(required, 1);
    }
    EXPECT_EQ(runtimeAttributes, 752);
}

// The variants, with the id of the keyword they describe.
const std::map<std::string, int> attributeVariants = {
    {"clockformat", 59}, {"clockmode", 97}, {"correctresponse_namingtrial", 34}, {"counteritems", 79},
    {"counterselect", 184}, {"datafile", 51}, {"erase_port", 49}, {"eyetrackerdatacolumns", 28},
    {"file_htmlpage", 51}, {"inputdeviceinstruct", 71}, {"itemitems", 79}, {"items_counter", 79},
    {"items_image", 79}, {"items_list", 79}, {"items_port", 79}, {"labels_slider", 82}, {"likertposition", 137},
    {"mouselikert", 100}, {"not_list", 107}, {"orientation_optionitem", 125}, {"pluginsrresearch", 134},
    {"plugintobii", 134}, {"positiondefaults", 137}, {"positionopenended", 137}, {"summarydatacolumns", 28},
    {"windowsizedefaults", 236}};

// Checks each attribute record by itself while collecting names, ids and tallies, then judges the
// collection as a whole: coverage of the keywords, the spread of forms, and the records that no
// element lists.
TEST(CatalogSelfCheck, AttributeRecords)
{
    std::set<std::string> names;
    std::set<int> ids;
    std::map<int, int> forms;
    int hidden = 0, required = 0, placeholders = 0;
    for (const AttributeDescriptor& a : attributeDescriptors) {
        const std::string name = text(a.name).toStdString();
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "duplicate";
        // The range must be asserted, not merely expected, because the id is used below as a
        // subscript into the runtime's name array.
        ASSERT_GE(a.id, 0);
        ASSERT_LT(a.id, vortelan::attributeNameCount);
        ids.insert(a.id);
        // A record is named after its keyword unless it is a variant, whose id must be the one in
        // the map above, or combaudrate, which stands for the keyword com1baudrate. A new variant
        // has to be added to that map or it fails the name comparison.
        const auto variant = attributeVariants.find(name);
        if (variant != attributeVariants.end()) {
            EXPECT_EQ(a.id, variant->second);
        } else if (name == "combaudrate") {
            EXPECT_EQ(a.id, vortelan::AttributeId::com1baudrate);
        } else {
            EXPECT_EQ(name, vortelan::attributeNames[a.id]);
        }
        // Tallies by the whole bit mask, so a combined form such as 0x11 has its own entry and
        // adds nothing to those of 1 or 0x10.
        ++forms[a.forms];
        hidden += a.hidden;
        required += a.required;
        // One record alone may be both hidden and required; another such combination fails on its
        // name.
        if (a.hidden && a.required) {
            EXPECT_EQ(name, "correctresponse_namingtrial");
        }
        // An empty syntax marks a placeholder. It must go together with no forms, no kinds and a
        // help text that is just the name; a record that meets only part of this is neither a
        // placeholder nor complete.
        const bool placeholder = a.syntax.isEmpty();
        EXPECT_EQ(placeholder, a.forms == 0);
        EXPECT_EQ(placeholder, a.kindCount == 0 && a.help == a.name);
        placeholders += placeholder;
        EXPECT_LE(a.kindCount, 5);
        // Unused slots after kindCount hold UNKNOWN, and a used slot must not, so the count and
        // the padding cannot disagree.
        for (int k = 0; k < maxKinds; ++k) {
            if (k >= a.kindCount) {
                EXPECT_EQ(a.kinds[k], ParamType::UNKNOWN);
            } else {
                EXPECT_NE(a.kinds[k], ParamType::UNKNOWN);
            }
            // Strictly rising enum values give the kinds one fixed order and rule out repeats.
            if (k > 0 && k < a.kindCount) {
                EXPECT_LT(a.kinds[k - 1], a.kinds[k]);
            }
        }
        // Split keeps empty parts here, unlike alternatives(), so that two separators in a row or
        // one at either end are noticed. The empty syntax of a placeholder splits into one empty
        // part, which is why the expected value is the placeholder flag.
        for (const QString& alternative : text(a.syntax).split(QChar(8)))
            EXPECT_EQ(alternative.isEmpty(), placeholder) << "empty alternative";
    }
    EXPECT_EQ(names.size(), std::size_t(attributeDescriptorCount));
    // Ids were checked to lie below attributeNameCount, so as many distinct ids as there are
    // keywords means that each keyword has a record. The numbers fit together: the forms below add
    // up to 263 records, which is 237 keywords and 26 variants.
    EXPECT_EQ(ids.size(), std::size_t(vortelan::attributeNameCount));
    const std::map<int, int> expectedForms = {{0, 20},    {1, 128}, {2, 63},   {3, 8},     {4, 18},  {5, 1},
                                              {6, 3},     {8, 8},   {0x10, 2}, {0x11, 10}, {0x21, 2}};
    EXPECT_EQ(forms, expectedForms);
    EXPECT_EQ(hidden, 31);
    EXPECT_EQ(required, 14);
    EXPECT_EQ(placeholders, 20);

    // Collects what the element rows reach and subtracts it from the known names. A record added
    // to the table but forgotten in every row turns up as an unexpected leftover, and so does a
    // listed exception that a row has since picked up.
    std::set<std::string> listed;
    for (const ElementDescriptor& row : elementDescriptors)
        for (const std::string& n : attributeNamesOf(row))
            listed.insert(n);
    std::set<std::string> unlisted;
    for (const std::string& n : names)
        if (!listed.count(n))
            unlisted.insert(n);
    EXPECT_EQ(unlisted, split("correctkeys counteritems finish fontquality itemitems maxfixationtime minfixationtime "
                              "pluginsrresearch plugintobii positionopenended responsedevice videosync"));
}

// Checks the function table against the runtime's names, then rebuilds the list of global
// functions from the element rows by rule and compares it with the stored one.
TEST(CatalogSelfCheck, FunctionRecordsAndTheGlobalList)
{
    int emptyPatterns = 0;
    for (int id = 0; id < functionDescriptorCount; ++id) {
        const FunctionDescriptor& f = functionDescriptors[id];
        SCOPED_TRACE(vortelan::functionNames[id]);
        // As with elements, the id is the index; the pointer check on the global list below relies
        // on it.
        EXPECT_EQ(f.id, id);
        EXPECT_EQ(text(f.name), QLatin1String(vortelan::functionNames[id]));
        EXPECT_EQ(f.reserved, 0);
        emptyPatterns += f.parameters.isEmpty();
        const QStringList parts = alternatives(f.parameters);
        // One call form a function: the help page and the call tip show what the language takes.
        EXPECT_EQ(parts.size(), f.parameters.isEmpty() ? 0 : 1);
        // Splitting without dropping empty parts gives one part for an empty pattern, where
        // parts.size() is 0, hence the qMax. A pattern with a stray separator would give two parts
        // against an expected one and fail.
        EXPECT_EQ(text(f.parameters).split(QChar(8)).size(), qMax(1, int(parts.size())));
    }
    // Those that take nothing: the element methods without arguments.
    EXPECT_EQ(emptyPatterns, 8);
    EXPECT_EQ(alternatives(function("sort")->parameters), (QStringList{"ascending (optional), alphabetic (optional)"}));

    // Global: everything but clip, random and the functions that are only members of element types.
    std::set<int> members;
    // Gathers the functions that at least one element type offers. The set folds the 144 listings
    // in the rows down to 34 distinct functions.
    for (const ElementDescriptor& row : elementDescriptors)
        for (int i = 0; i < row.functionCount; ++i)
            members.insert(row.functions[i]->id);
    EXPECT_EQ(members.size(), 34u);
    std::vector<int> expected;
    for (int id = 0; id < functionDescriptorCount; ++id) {
        // Being listed by an element normally makes a function a member only, but setitem and
        // reset are exceptions that count as global as well.
        const bool memberOnly = members.count(id) && id != vortelan::FunctionId::setitem
                                && id != vortelan::FunctionId::reset;
        if (!memberOnly && id != vortelan::FunctionId::clip && id != vortelan::FunctionId::random)
            expected.push_back(id);
    }
    std::vector<int> global;
    for (const FunctionDescriptor* f : globalFunctions) {
        ASSERT_NE(f, nullptr);
        // Compares addresses, not contents: the global list must point at the records of the table
        // itself and not at copies of them.
        EXPECT_EQ(f, &functionDescriptors[f->id]);
        global.push_back(f->id);
    }
    // Vector equality includes the order, and the expected list was built by counting ids upwards,
    // so the stored list must be sorted by id as well.
    EXPECT_EQ(global, expected);
    EXPECT_EQ(global.size(), std::size_t(globalFunctionCount));
}

// The runtime registers the same global functions, and clip and random besides (which completion never offers).
TEST(CatalogSelfCheck, GlobalFunctionsAreTheRuntimesLessClipAndRandom)
{
    vortelan::Script script;
    // Registration comes before the lookups, because the loop asks this script object what it
    // knows instead of reading a static table.
    script.registerProperties();
    std::vector<int> runtime;
    int registered = 0;
    for (int id = 0; id < vortelan::functionNameCount; ++id) {
        const vortelan::Function* f = script.findFunction(QLatin1String(vortelan::functionNames[id]), nullptr);
        // Skips a name that the script does not find as well as one that it finds but does not
        // treat as global.
        if (!f || !f->isGlobal())
            continue;
        ++registered;
        if (id != vortelan::FunctionId::clip && id != vortelan::FunctionId::random)
            runtime.push_back(id);
    }
    // Counted before clip and random are filtered out, so with both of them registered the
    // catalog's list holds 100 entries.
    EXPECT_EQ(registered, 102);
    std::vector<int> catalog;
    for (const FunctionDescriptor* f : globalFunctions)
        catalog.push_back(f->id);
    EXPECT_EQ(catalog, runtime);
}

// The table is sorted by name and its ids rise with it, which lets one running counter verify the
// ids. Base records advance the counter and variants must repeat its current value.
TEST(CatalogSelfCheck, PropertyRecords)
{
    const std::map<std::string, int> variants = {
        {"monitor_mouse", 195}, {"selectedcountsurvey", 262}, {"selectedvaluesurvey", 264}, {"selectionmode_list", 265}};
    int expectedId = -1;
    int undocumented = 0, nameAsHelp = 0;
    for (int i = 0; i < propertyDescriptorCount; ++i) {
        const PropertyDescriptor& p = propertyDescriptors[i];
        const std::string name = text(p.name).toStdString();
        SCOPED_TRACE(name);
        if (i > 0) {
            // Compares Latin-1 bytes, so the order does not depend on a locale. The strict
            // comparison also excludes duplicate names.
            EXPECT_LT(text(propertyDescriptors[i - 1].name).toLatin1(), text(p.name).toLatin1());
        }
        const auto variant = variants.find(name);
        if (variant != variants.end()) {
            // Works only because a variant sorts after its base with no other base between them.
            // After monitor has taken id 195, monitor_mouse must find the counter still at 195.
            EXPECT_EQ(p.id, expectedId) << "a variant repeats its base's id";
            EXPECT_EQ(p.id, variant->second);
        } else {
            EXPECT_EQ(p.id, ++expectedId);
            EXPECT_EQ(name, vortelan::propertyNames[p.id]);
        }
        undocumented += p.undocumented;
        nameAsHelp += p.help == p.name;
    }
    // The last id is 348, so there are 349 base records, and the four variants bring the table to
    // 353.
    EXPECT_EQ(propertyDescriptors[propertyDescriptorCount - 1].id, 348);
    EXPECT_EQ(text(propertyDescriptors[propertyDescriptorCount - 1].name), QLatin1String("z"));
    EXPECT_EQ(undocumented, 8);
    EXPECT_EQ(nameAsHelp, 7);

    // Counts how many rows list each property. Later the presence of a key stands for "listed", so
    // subscripting this map with a name that no row has would create the key and hide that name
    // from the leftover check.
    std::map<std::string, int> rowsListing;
    for (const ElementDescriptor& row : elementDescriptors)
        for (int i = 0; i < row.propertyCount; ++i)
            ++rowsListing[text(row.properties[i]->name).toStdString()];
    EXPECT_EQ(rowsListing["typename"], 46);
    EXPECT_EQ(rowsListing["name"], 45);
    // Known properties that no element row offers, kept as an exact list so that a newly orphaned
    // or newly adopted one is noticed.
    std::set<std::string> unlisted;
    for (const PropertyDescriptor& p : propertyDescriptors)
        if (!rowsListing.count(text(p.name).toStdString()))
            unlisted.insert(text(p.name).toStdString());
    EXPECT_EQ(unlisted, split("altlatency lastmessage lastpixelsperdegreex lastpixelsperdegreey meanleftpupilheight "
                              "meanleftpupilwidth meanrightpupilheight meanrightpupilwidth photocapture port soundcapture"));
}

// Follows the lookup tables through their life: empty after clearing, filled after building, empty
// again. An unbuilt table answers "not found" and does not fail.
TEST(CatalogLookups, EmptyUntilBuiltAndRebuiltFromNothing)
{
    // The tables are shared by the process, so an earlier test may have left them filled.
    clearLanguageLookups();
    EXPECT_EQ(attributeKeywordIndex(QStringLiteral("items")), -1);
    EXPECT_FALSE(isElementName(QStringLiteral("trial")));

    buildLanguageLookups();
    // The second call is deliberate: building again must replace the contents. The sizes checked
    // next would reveal a table that had grown.
    buildLanguageLookups();
    EXPECT_EQ(attributeKeywordHash().size(), 237);
    // Fewer than the 53 types, because some types are not written as elements. The eight rows
    // whose expected flags include 0x10, among them mouse, clearscreen and vortelan, make up the
    // difference: 53 - 8 = 45.
    EXPECT_EQ(elementNameSet().size(), 45);
    // Attribute keywords are matched with their case, so "Items" is unknown. Record names that are
    // not keywords, such as items_counter and combaudrate, are unknown too, and the empty string
    // gives -1 like the others.
    const struct
    {
        const char* name;
        int index;
    } keywords[] = {{"items", 79}, {"allowrepeats", 0}, {"windowsize", 236}, {"com1baudrate", 29},
                    {"Items", -1}, {"items_counter", -1}, {"combaudrate", -1}, {"", -1}};
    for (const auto& k : keywords)
        EXPECT_EQ(attributeKeywordIndex(QString::fromLatin1(k.name)), k.index) << k.name;
    // Element names, unlike attribute keywords, are matched without regard to case. The match is
    // on the whole word, so "trials" is refused although "trial" is an element.
    const struct
    {
        const char* word;
        bool element;
    } words[] = {{"TRIAL", true},   {"trial", true},        {"Variables", true}, {"namingtrial", true},
                 {"mouse", false},  {"clearscreen", false}, {"vortelan", false}, {"trials", false},
                 {"", false}};
    for (const auto& w : words)
        EXPECT_EQ(isElementName(QString::fromLatin1(w.word)), w.element) << w.word;

    clearLanguageLookups();
    EXPECT_EQ(attributeKeywordIndex(QStringLiteral("items")), -1);
    EXPECT_FALSE(isElementName(QStringLiteral("TRIAL")));
    // Looks at the containers directly, since a failed lookup of one word would not prove that
    // nothing else was left behind.
    EXPECT_TRUE(attributeKeywordHash().isEmpty());
    EXPECT_TRUE(elementNameSet().isEmpty());
}

// The program's scope around its application object: the lookups exist within it and are gone after it,
// also when an exception leaves it.
TEST(CatalogLookups, ScopeBuildsAndClearsAlsoOnAnException)
{
    // Clears whatever a previous test left, so that the hits inside the scope can only come from
    // the scope's own build.
    clearLanguageLookups();
    {
        // The guard needs a name. An unnamed temporary would be destroyed at the end of this
        // statement, and the lookups would be gone before the next line.
        const LanguageLookupsScope lookups;
        EXPECT_EQ(attributeKeywordIndex(QStringLiteral("items")), 79);
        EXPECT_TRUE(isElementName(QStringLiteral("trial")));
    }
    EXPECT_EQ(attributeKeywordIndex(QStringLiteral("items")), -1);
    try {
        const LanguageLookupsScope lookups;
        EXPECT_EQ(elementNameSet().size(), 45);
        // Unwinding destroys the guard before the handler is entered, so the checks after the
        // catch see the state that its destructor left.
        throw std::runtime_error("left by an exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(attributeKeywordHash().isEmpty());
    EXPECT_FALSE(isElementName(QStringLiteral("trial")));
}

// Ids outside the table are valid input for these functions. They give an empty row or false, so
// callers need no range check of their own.
TEST(CatalogLookups, ElementRowsAndFlagTestsOutsideTheTypes)
{
    // One id just below the first type and one just past the last, 52. Both must yield the same
    // shared row, as the address comparison shows.
    const ElementDescriptor& below = elementDescriptor(-1);
    const ElementDescriptor& above = elementDescriptor(53);
    EXPECT_EQ(&below, &above);
    EXPECT_EQ(below.id, -1);
    EXPECT_TRUE(below.name.isEmpty());
    EXPECT_TRUE(below.description.isEmpty());
    EXPECT_EQ(below.attributeCount + below.propertyCount + below.functionCount, 0);
    EXPECT_EQ(below.flags, 0);
    EXPECT_EQ(below.attributes[0], nullptr);
    // Inside the range the result is the table entry itself, tried at both ends to catch a bound
    // that is off by one.
    EXPECT_EQ(&elementDescriptor(0), &elementDescriptors[0]);
    EXPECT_EQ(&elementDescriptor(52), &elementDescriptors[52]);

    // The flag tests must answer false near the borders and far beyond them, which they could not
    // do by plain indexing.
    for (int t : {-5, -1, 53, 1000}) {
        EXPECT_FALSE(hasNamedInstances(t));
        EXPECT_FALSE(isBuiltInElement(t));
        EXPECT_FALSE(isSingleInstanceElement(t));
        EXPECT_FALSE(hasFreeAttributeNames(t));
    }
    using namespace vortelan::ElementType;
    EXPECT_TRUE(hasNamedInstances(trial));
    EXPECT_TRUE(isBuiltInElement(mouse));
    // The properties are independent of each other: defaults is a single instance and yet counts
    // as having named instances.
    EXPECT_TRUE(isSingleInstanceElement(defaults));
    EXPECT_TRUE(hasNamedInstances(defaults));
    EXPECT_TRUE(hasFreeAttributeNames(values));
    EXPECT_FALSE(hasFreeAttributeNames(trial));
}

// The rule is broader than letters and digits: symbols such as $, ~ and @, the accented letter
// 0xE9 and even the control character 0x01 count as name characters. Refused are blanks, including
// the no-break space 0xA0 and the line separator 0x2028, the null character, and punctuation such
// as the hyphen, dot and equals sign.
TEST(CatalogLookups, NameCharacters)
{
    const struct
    {
        ushort c;
        bool name;
    } cases[] = {{'_', true},   {'$', true},    {'~', true},    {'?', true},     {0xE9, true}, {0x01, true},
                 {'a', true},   {'7', true},    {'@', true},    {'\\', true},    {'-', false}, {'.', false},
                 {'<', false},  {'"', false},   {' ', false},   {'\t', false},   {0xA0, false}, {0x00, false},
                 {0x2028, false}, {'|', false}, {'=', false}, {0x0D, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isNameCharacter(QChar(c.c)), c.name) << "U+" << std::hex << c.c;
}

// Samples single records in full, then the properties and required attributes that certain element
// rows must offer. The records were picked to cover different forms, from a plain value to
// statements and a sequence.
TEST(CatalogContent, RecordsTheEditorBuildsOn)
{
    // items_counter has a form and no kinds, which is legal; an empty kind list alone does not
    // make a record a placeholder.
    const struct
    {
        const char* name;
        int forms;
        std::vector<ParamType> kinds;
    } records[] = {
        {"items_counter", AttributeForms::List, {}},
        {"backlabel", AttributeForms::Value, {ParamType::STRING}},
        {"defaultresponse", AttributeForms::Value, {ParamType::PROPERTY, ParamType::STRING, ParamType::EXPRESSION}},
        {"color", AttributeForms::Value | AttributeForms::List, {ParamType::COLOR}},
        {"file", AttributeForms::Value | AttributeForms::FilePath, {ParamType::STRING}},
        {"onexptbegin", AttributeForms::Statements, {ParamType::EXPRESSION}},
        {"trials", AttributeForms::Sequence, {ParamType::TRIAL, ParamType::SELECTOR, ParamType::SELECTMODE}},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        const AttributeDescriptor* a = attribute(r.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->forms, r.forms);
        // Copies just the first kindCount slots, leaving out the UNKNOWN padding behind them.
        EXPECT_EQ(std::vector<ParamType>(a->kinds, a->kinds + a->kindCount), r.kinds);
    }
    EXPECT_EQ(text(attribute("items_counter")->syntax), QLatin1String("(value, value, value, )"));
    // Equal alternatives are kept as two entries, so code that reads the syntax must not expect
    // them to be distinct.
    EXPECT_EQ(alternatives(attribute("combaudrate")->syntax), (QStringList{"rate", "rate"}));
    // The alternatives start with the text form, while the kinds of the same record above start
    // with PROPERTY. The two lists are not parallel, and an index into one says nothing about the
    // other.
    EXPECT_EQ(alternatives(attribute("defaultresponse")->syntax), (QStringList{"\"text\"", "property", "expression"}));

    // The keyword of the one required record of each row that has one: the skeleton of a new element.
    const std::map<std::string, std::string> skeleton = {
        {"checkboxes", "options"}, {"dropdown", "options"},        {"listbox", "options"},  {"radiobuttons", "options"},
        {"clock", "mode"},         {"response", "mode"},           {"counter", "select"},   {"eyetracker", "plugin"},
        {"htmlpage", "file"},      {"image", "items"},             {"list", "items"},       {"namingtrial", "correctresponse"},
        {"port", "port"},          {"tcpiplistener", "port"},      {"summarydata", "columns"}, {"xid", "product"}};
    // Stores the keyword behind the record and not the record's name, so namingtrial appears with
    // "correctresponse" although its row lists correctresponse_namingtrial.
    std::map<std::string, std::string> found;
    for (const ElementDescriptor& row : elementDescriptors)
        for (int i = 0; i < row.attributeCount; ++i)
            if (row.attributes[i]->required)
                found[text(row.name).toStdString()] = vortelan::attributeNames[row.attributes[i]->id];
    // Equality works in both directions: an element missing from the expected map fails just as
    // one whose required attribute has gone.
    EXPECT_EQ(found, skeleton);

    const ElementDescriptor& mouse = elementDescriptor(vortelan::ElementType::mouse);
    // The mouse row lists the variant in place of the base record, and the next line shows that
    // both carry the same property id.
    EXPECT_EQ(propertyNamesOf(mouse), split("monitor_mouse x y"));
    EXPECT_EQ(property("monitor_mouse")->id, vortelan::PropertyId::monitor);
    // A row may offer one property keyword twice, each with its own help page.
    const std::set<std::string> list = propertyNamesOf(elementDescriptor(vortelan::ElementType::list));
    EXPECT_TRUE(list.count("selectionmode") && list.count("selectionmode_list"));
    EXPECT_TRUE(attributeNamesOf(elementDescriptor(vortelan::ElementType::counter)).count("items_counter"));
}

// Compares chosen texts character for character, spelling and links included. Editing one of these
// texts in the data file means making the same edit here.
TEST(CatalogTexts, QuotedTextsAreKeptToTheLetter)
{
    const struct
    {
        QLatin1String actual;
        const char* expected;
    } texts[] = {
        {attribute("allowrepeats")->help,
         "The allowrepeats attribute specifies whether a counter can select the same item more than once in a row."},
        {attribute("clockformat")->help,
         "The format attribute determines how time is displayed on a <a href=\"../elements/clock.htm\">clock</a>."},
        {attribute("rwhitduration")->help,
         "The rwhitduration attribute specifies the duration of the <a href=\"rwhitstimulus.htm\">hit stimulus</a> "
         "when the subject responds within the response window."},
        {function("abort")->help, "Aborts the script."},
        {function("search")->help,
         "Searches the first string for any occurence of the second string. If the string is found, it returns the "
         "zero based index of the first occurence. If the string is not found, it returns -1."},
        {function("evaluate")->help, "An function that evaluates a string as an expression and returns the result."},
        {elementDescriptor(vortelan::ElementType::xid).description,
         "The xid element enables interacting with XID-compatible devices such as Lumina fMRI Response Pads, "
         "RB-series Response Pads, and StimTracker from Cedrus."},
        {elementDescriptor(vortelan::ElementType::batch).description,
         "The batch element allows a group of Vortelan scripts to be run in sequence."},
        {elementDescriptor(vortelan::ElementType::expressions).description,
         "The expressions element contains custom <a href=\"../../expressions/operators.htm\">expressions</a> that can be used "
         "throughout the script."},
        {elementDescriptor(vortelan::ElementType::clearscreen).description, "clearscreen"},
        {property("monitor_mouse")->help, "The monitor that the mouse cursor is on."},
        {property("lastevent")->help, "The lastevent property returns the last reponse on a Cedrus Response Pad."},
        {property("altlatency")->help, "altlatency"},
        {attribute("audit")->help, "audit"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(text(t.actual), QLatin1String(t.expected));
    // Checks fixed fragments only, which leaves the rest of these three texts free to be reworded.
    EXPECT_TRUE(text(attribute("trialcode")->help).startsWith(QLatin1String("Obsolete.")));
    EXPECT_TRUE(text(property("remainingtime")->help).contains(QLatin1String("<a href=\"timeout.htm\">timeout</a>")));
    // The line break and tabs between the paragraphs belong to the text, so normalising white
    // space in the data would fail here.
    EXPECT_TRUE(text(elementDescriptor(vortelan::ElementType::variables).description)
                    .contains(QLatin1String("</p>\r\n\t\t<p>The variables element allows between-subject variation of "
                                            "experimental procedures. </p>")));
}

// Every text is written: none is empty, and each is ASCII without control characters (the paragraph breaks of
// the descriptions that hold HTML aside), within the length of its kind.
TEST(CatalogTexts, EveryTextIsWrittenInAscii)
{
    // The trace lasts only for one call of the lambda, which is why the length checks after the
    // calls print the record name themselves.
    const auto check = [](const char* kind, QLatin1String name, QLatin1String help) {
        SCOPED_TRACE(std::string(kind) + " " + text(name).toStdString());
        EXPECT_FALSE(help.isEmpty());
        // Builds the string from pointer and length, as a QLatin1String need not end in a null.
        // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it
        // is unsigned, they fail the upper one.
        for (char c : std::string(help.data(), help.size()))
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t') << int(c);
    };
    for (const ElementDescriptor& row : elementDescriptors)
        check("element", row.name, row.description);
    for (const AttributeDescriptor& a : attributeDescriptors) {
        check("attribute", a.name, a.help);
        EXPECT_LE(a.help.size(), 252) << text(a.name).toStdString();
    }
    for (const FunctionDescriptor& f : functionDescriptors)
        check("function", f.name, f.help);
    for (const PropertyDescriptor& p : propertyDescriptors) {
        check("property", p.name, p.help);
        EXPECT_LE(p.help.size(), 151) << text(p.name).toStdString();
    }
}

// Every written text against the rules of its kind (a placeholder, which is its own name, takes no shape).
// The few texts kept to the letter in another shape are named here; HTML stands only in the listed records.
TEST(CatalogTexts, WrittenTextsFollowTheRulesOfTheirKind)
{
    // Exemption goes by name alone, whatever the kind: inwindowcount frees both the function and
    // the property of that name from the shape rules, though not from the character and markup
    // checks.
    const std::set<std::string> keptShapes = split("namingtrial tcpiplistener variables combaudrate com2baudrate inwindowcount");
    // Records that may contain markup, and with it the line breaks and tabs that are refused
    // elsewhere.
    const std::set<std::string> html = split("expressions variables clockformat rwhitduration remainingtime");
    // Functions whose help is a lower-case phrase without a full stop. Properties that share these
    // names still follow the property rules, because the kind is tested as well.
    const std::set<std::string> statistics = split(
        "correctcount correctstreak count errorcount errorstreak inwindowcount inwindowstreak maxlatency meanlatency "
        "medianlatency minlatency notinwindowcount notinwindowstreak percentcorrect percentinwindow sdlatency "
        "selectedcount sumlatency totalcorrectcount totalcount totalerrorcount totalinwindowcount totalmaxlatency "
        "totalmeanlatency totalmedianlatency totalminlatency totalnotinwindowcount totalnumcorrect totalpercentcorrect "
        "totalpercentinwindow totalsdlatency totalsumlatency totaltrialcount totalvarlatency trialcount unselectedcount "
        "varlatency");
    // Each opening ends in a space so that it matches whole words; "There" does not pass as "The
    // ".
    const QStringList propertyOpenings = {QStringLiteral("The "), QStringLiteral("Gets or sets "),
                                          QStringLiteral("This property reports "), QStringLiteral("Indicates whether "),
                                          QStringLiteral("Whether "), QStringLiteral("Returns ")};
    enum Kind { Element, Attribute, Function, Property };
    struct Text
    {
        Kind kind;
        std::string name;
        QString text;
        // The word that an opening must contain. For an attribute it comes from the id and not the
        // record name, so the text of clockformat has to begin "The format attribute".
        QString keyword;
    };
    std::vector<Text> texts;
    for (const ElementDescriptor& row : elementDescriptors)
        texts.push_back({Element, text(row.name).toStdString(), text(row.description), text(row.name)});
    for (const AttributeDescriptor& a : attributeDescriptors)
        texts.push_back({Attribute, text(a.name).toStdString(), text(a.help), QString::fromLatin1(vortelan::attributeNames[a.id])});
    for (const FunctionDescriptor& f : functionDescriptors)
        texts.push_back({Function, text(f.name).toStdString(), text(f.help), text(f.name)});
    for (const PropertyDescriptor& p : propertyDescriptors)
        texts.push_back({Property, text(p.name).toStdString(), text(p.help), text(p.name)});

    // Looks for what a browser would take as a tag or an entity. A lone "<" or "&" followed by a
    // space does not match and may appear in ordinary text.
    const QRegularExpression markup(QStringLiteral("<[A-Za-z/!]|&[A-Za-z0-9#]"));
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        // Stricter than the ASCII test above: line breaks and tabs pass only in the records listed
        // as HTML.
        for (const QChar c : t.text)
            EXPECT_TRUE(c.unicode() < 0x7F && (c.unicode() >= 0x20 || html.count(t.name))) << c.unicode();
        EXPECT_TRUE(!t.text.contains(markup) || html.count(t.name)) << "HTML outside the listed records";
        // Placeholders and exempted names leave here, after the character and markup checks and
        // before the rules about shape.
        if (t.text == QString::fromStdString(t.name) || keptShapes.count(t.name))
            continue;
        // These phrases are finished here, since the full stop demanded below is exactly what they
        // must not have.
        if (t.kind == Function && statistics.count(t.name)) {
            EXPECT_EQ(t.text, t.text.toLower()) << "a statistics phrase is lower-case";
            EXPECT_FALSE(t.text.endsWith(QLatin1Char('.')));
            continue;
        }
        EXPECT_TRUE(t.text.endsWith(QLatin1Char('.'))) << t.text.toStdString();
        // Drops the ten characters of the prefix, so an obsolete entry must still open as its kind
        // requires once the notice is removed.
        const QString body = t.text.startsWith(QLatin1String("Obsolete. ")) ? t.text.mid(10) : t.text;
        switch (t.kind) {
        case Element:
            EXPECT_TRUE(body.startsWith(QStringLiteral("The %1 element ").arg(t.keyword))) << t.text.toStdString();
            break;
        case Attribute:
            // No space follows the word "attribute" in the pattern, so an opening may go on with a
            // comma or a possessive.
            EXPECT_TRUE(body.startsWith(QStringLiteral("The %1 attribute").arg(t.keyword))) << t.text.toStdString();
            EXPECT_LE(t.text.size(), 252);
            break;
        case Function:
            EXPECT_TRUE(t.text.at(0).isUpper()) << t.text.toStdString();
            break;
        case Property:
            // Takes the body, so an obsolete property may have its notice before one of the
            // accepted openings.
            EXPECT_TRUE(std::any_of(propertyOpenings.begin(), propertyOpenings.end(),
                                    [&](const QString& o) { return body.startsWith(o); }))
                << t.text.toStdString();
            EXPECT_LE(t.text.size(), 151);
            break;
        }
    }

    // The block-level statistics and their whole-experiment twins.
    int pairs = 0;
    // Pairs each property starting with "total" with the one named by the rest: totalcorrectcount
    // leads to correctcount. Where the rest is not a property, there is nothing to compare.
    for (const PropertyDescriptor& total : propertyDescriptors) {
        const QString name = text(total.name);
        const PropertyDescriptor* block = name.startsWith(QLatin1String("total")) ? property(name.mid(5).toLatin1().constData()) : nullptr;
        if (!block)
            continue;
        // Counted before the texts are looked at, so a pair with a placeholder on one side, such
        // as numcorrect, still belongs to the 17.
        ++pairs;
        SCOPED_TRACE(name.toStdString());
        // Runs the same check on both halves, each with the ending that states its span.
        for (const auto& [p, ending] : {std::make_pair(block, "within the current block."), std::make_pair(&total, "over the entire experiment.")}) {
            const QString help = text(p->help);
            if (help == text(p->name) || keptShapes.count(text(p->name).toStdString()))
                continue;
            EXPECT_TRUE(help.endsWith(QLatin1String(ending))) << help.toStdString();
        }
    }
    // Without a fixed number, a renamed property would drop out of the loop silently and its
    // endings would no longer be checked.
    EXPECT_EQ(pairs, 17) << "the pairs of block and experiment statistics";

    // The placeholders still equal their name.
    for (const char* name : {"aoihitcountthreshold", "audit", "windowaspectratio"})
        EXPECT_EQ(text(attribute(name)->help), QLatin1String(name));
    for (const char* name : {"clip", "constant", "select"})
        EXPECT_EQ(text(function(name)->help), QLatin1String(name));
    for (const char* name : {"altlatency", "checked", "numcorrect", "port"})
        EXPECT_EQ(text(property(name)->help), QLatin1String(name));
}

// Written texts from across the language, each checked for the facts that the behaviour it describes has:
// what the thing is, its unit and its default where the text gives one.
TEST(CatalogTexts, WrittenTextsStateTheFactsOfWhatTheyDescribe)
{
    // A mistyped element name leads through -1 to the empty row, so its facts are reported as
    // missing and nothing is read out of bounds.
    const auto elementText = [](const char* name) { return text(elementDescriptor(elementType(name)).description); };
    // Each fact is a literal, case-sensitive fragment. A text may be reworded freely around the
    // fragments, but changing one of them means changing this table.
    const struct
    {
        const char* what;
        QString text;
        std::vector<const char*> facts;
    } spots[] = {
        {"element trial", elementText("trial"), {"stimulus frames", "one response", "data"}},
        {"element clock", elementText("clock"), {"time of day", "stopwatch", "timer", "timeout"}},
        {"element values", elementText("values"),
         {"property", "computed when the script is built", "run time", "right side of an assignment fails",
          "keeps what it held before", "earlier trial"}},
        {"attribute validresponse", text(attribute("validresponse")->help),
         {"A digit names its keypad key too", "\"+\" \"-\" \"*\" \"/\" \".\" do not", "scan codes"}},
        {"element video", elementText("video"), {"video file", "animated GIF", "items"}},
        {"attribute trialcode", text(attribute("trialcode")->help), {"Obsolete.", "data column", "trial's name"}},
        {"attribute finishpage", text(attribute("finishpage")->help), {"\"http://\"", "\"https://\"", "web link"}},
        {"function round", text(function("round")->help), {"nearest integer", "halves rounded upward"}},
        {"function rand", text(function("rand")->help), {"random", "min", "max", "both included"}},
        {"function getpixelsx", text(function("getpixelsx")->help), {"percentage", "canvas width", "pixels"}},
        {"function insertstimulustime", text(function("insertstimulustime")->help), {"stimulus frame", "ms"}},
        {"function meanlatency", text(function("meanlatency")->help), {"mean", "latency", "ms", "current block"}},
        {"function totalpercentcorrect", text(function("totalpercentcorrect")->help),
         {"percentage", "correct", "entire experiment"}},
        {"property remainingtime", text(property("remainingtime")->help), {"ms", "timeout"}},
        {"attribute timeout", text(attribute("timeout")->help),
         {"time limit", "ms", "response", "trial's start", "pre-trial pause", "block", "clock"}},
        {"attribute beginresponsetime", text(attribute("beginresponsetime")->help),
         {"ms", "by default the last frame's onset", "a press before it is not the response"}},
        {"property beginresponsetime", text(property("beginresponsetime")->help), {"ms", "by default the last frame"}},
        {"property response", text(property("response")->help), {"scan code", "survey answer"}},
        {"function sequence", text(function("sequence")->help), {"in the order given", "/trials", "each position runs every argument"}},
        {"attribute stimulusframes", text(attribute("stimulusframes")->help),
         {"stimuli", "each frame", "list", "selection mode"}},
        {"property elapsedtime", text(property("elapsedtime")->help), {"time since", "event began", "clock"}},
        {"attribute hposition", text(attribute("hposition")->help), {"horizontal position", "without a unit", "%"}},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.what);
        for (const char* fact : spot.facts)
            EXPECT_TRUE(spot.text.contains(QLatin1String(fact))) << fact << " in: " << spot.text.toStdString();
    }
}

// A malformed line of the data file stops the build, naming the file and the line.
TEST(CatalogGenerator, MalformedLinesFailNamingFileAndLine)
{
    // The macro is a string literal set by the build, joined to the path by the compiler, so the
    // test finds the sources from any working directory.
    const QString source = QStringLiteral(VORTELAN_SOURCE_DIR "/src/workbench/catalog/");
    QFile data(source + QStringLiteral("language-catalog.txt"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    // Latin-1 maps each byte to one character and back, so writing the lines out again with
    // toLatin1 reproduces the file's bytes.
    const QStringList lines = QString::fromLatin1(data.readAll()).split(QLatin1Char('\n'));
    // Gives the zero-based index of the first line with the prefix, or -1. The prefixes end in "
    // |" so that name=x cannot match a longer name starting with x.
    const auto lineOf = [&](const QString& prefix) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the lines to a scratch file, runs the generator on it and returns its exit code, with
    // the error output in *errors. Each call overwrites the files of the one before.
    const auto run = [&](const QStringList& content, QString* errors) {
        // Keeps the name of the real data file, because the expected messages begin with it.
        const QString path = dir.filePath(QStringLiteral("language-catalog.txt"));
        QFile out(path);
        // EXPECT and not ASSERT, since an ASSERT returns without a value and this lambda returns
        // an int.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content.join(QLatin1Char('\n')).toLatin1());
        // Closing flushes the buffered lines to disk before the other process opens the file.
        out.close();
        QProcess generator;
        generator.start(testsupport::pythonProgram(),
                        {source + QStringLiteral("generate_catalog.py"), path, dir.filePath(QStringLiteral("out.cpp"))});
        // Gives up after 60 seconds, so a generator that hangs fails the test and does not block
        // the run.
        EXPECT_TRUE(generator.waitForFinished(60000));
        *errors = QString::fromLocal8Bit(generator.readAllStandardError());
        return generator.exitCode();
    };
    QString errors;
    // The untouched file must pass first; otherwise a later failure could not be put down to the
    // one line that was changed.
    ASSERT_EQ(run(lines, &errors), 0) << errors.toStdString();

    const int property = lineOf(QStringLiteral("property | name=x |"));
    const int element = lineOf(QStringLiteral("element | id=1 |"));
    const int function = lineOf(QStringLiteral("function | name=sort |"));
    // The indexes subscript the line list below, so a prefix that was not found has to stop the
    // test here.
    ASSERT_GE(property, 0);
    ASSERT_GE(element, 0);
    ASSERT_GE(function, 0);
    // Damage to the structure of a line, one fault a case. Cutting at the key's length, 5 for
    // "help=" and 12 for "description=", keeps the key and empties its value. The inserted "to
    // write" field pushes help= out of fourth place, hence the message about field 4. A doubled
    // backslash puts a backslash and a letter into the data line, not a control character.
    const struct
    {
        const char* what;
        int line;
        std::function<QString(const QString&)> change;
        const char* message;
    } cases[] = {
        {"a field missing", function, [](QString l) { return l.replace(QStringLiteral(" | global=0"), QString()); },
         "field 3 must be \"global=\""},
        {"an unknown group", element, [](QString l) { return l.replace(QStringLiteral("group B"), QStringLiteral("group X")); },
         "unknown group \"X\""},
        {"an unknown member", element,
         [](QString l) { return l.replace(QStringLiteral("bgstim"), QStringLiteral("bgstimulus")); },
         "unknown attribute \"bgstimulus\""},
        {"a duplicate name", property, [](QString l) { return l.replace(QStringLiteral("name=x |"), QStringLiteral("name=wait |")); },
         "duplicate property \"wait\""},
        {"an empty alternative", function,
         [](QString l) { return l.replace(QStringLiteral("parameters="), QStringLiteral("parameters=\\b")); }, "empty alternative"},
        {"an empty help", property, [](QString l) { return l.left(l.indexOf(QLatin1String("help=")) + 5); },
         "property \"x\" has an empty help"},
        {"an empty description", element,
         [](QString l) { return l.left(l.indexOf(QLatin1String("description=")) + 12); },
         "element \"block\" has an empty description"},
        {"the marker of an unwritten text left behind", property,
         [](QString l) { return l.replace(QStringLiteral(" | help="), QStringLiteral(" | to write | help=")); },
         "field 4 must be \"help=\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the intact lines each time, so the faults of earlier cases do not add up.
        QStringList broken = lines;
        broken[c.line] = c.change(lines[c.line]);
        // A replacement that finds nothing returns the line unchanged. Stopping here shows that
        // the data has been reworded and the case needs a new search text.
        ASSERT_NE(broken[c.line], lines[c.line]);
        EXPECT_EQ(run(broken, &errors), 1);
        EXPECT_TRUE(errors.contains(QStringLiteral("language-catalog.txt:%1: error:").arg(c.line + 1)))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.message))) << errors.toStdString();
    }

    // A written text that breaks a rule of its kind: the message names the rule.
    const int attributeText = lineOf(QStringLiteral("attribute | name=allowrepeats |"));
    const int variantText = lineOf(QStringLiteral("attribute | name=clockformat |"));
    const int propertyText = lineOf(QStringLiteral("property | name=name |"));
    const int blockText = lineOf(QStringLiteral("property | name=correctcount |"));
    const int experimentText = lineOf(QStringLiteral("property | name=totalcorrectcount |"));
    const int statisticsText = lineOf(QStringLiteral("function | name=correctcount |"));
    const int functionText = lineOf(QStringLiteral("function | name=abort |"));
    const int elementText = lineOf(QStringLiteral("element | id=0 |"));
    // Makes an edit from two literals. The inner lambda captures the bare pointers, which stay
    // valid after this call because string literals live as long as the program.
    const auto replaced = [](const char* from, const char* to) {
        return [from, to](QString l) { return l.replace(QLatin1String(from), QLatin1String(to)); };
    };
    // Here the line still parses and its wording breaks a rule. The over-long attribute shows the
    // margin: the allowrepeats text has 104 characters, and a comma with 150 letters brings it to
    // 255, just over the limit of 252.
    const struct
    {
        const char* what;
        int line;
        // A std::function is needed because the table mixes plain lambdas with the capturing ones
        // from replaced(), which have different types.
        std::function<QString(const QString&)> change;
        const char* rule;
    } rules[] = {
        {"an attribute over 252 characters", attributeText,
         [](QString l) { return l.replace(QStringLiteral(" in a row."), QStringLiteral(" in a row,%1.").arg(QString(150, QLatin1Char('x')))); },
         "rule \"attribute length\""},
        {"a property over 151 characters", propertyText,
         [](QString l) { return l.replace(QStringLiteral(" element."), QStringLiteral(" element %1.").arg(QString(130, QLatin1Char('x')))); },
         "rule \"property length\""},
        {"an attribute opening with another word", attributeText, replaced("help=The allowrepeats attribute", "help=This attribute"),
         "rule \"attribute opening\""},
        {"a variant named by its own name", variantText, replaced("help=The format attribute", "help=The clockformat attribute"),
         "must begin \"The format attribute\""},
        {"a property opening outside the list", propertyText, replaced("help=The name", "help=Holds the name"),
         "rule \"property opening\""},
        {"an element opening without its name", elementText, replaced("The batch element", "The batches element"),
         "rule \"element opening\""},
        {"a statistics phrase with a full stop", statisticsText, replaced("trial.t2)", "trial.t2)."),
         "rule \"statistics phrase\""},
        {"a statistics phrase without its call over events", statisticsText,
         replaced("correctcount(trial.t1, trial.t2)", "correctcount()"), "rule \"statistics example\""},
        {"a statistics phrase with a capital", statisticsText, replaced("help=number", "help=Number"),
         "rule \"statistics phrase\""},
        {"a function without its full stop", functionText, replaced("script.", "script"), "rule \"full stop\""},
        {"a block statistic without its ending", blockText, replaced("within the current block.", "in this block."),
         "rule \"statistics pair\""},
        {"an experiment statistic without its ending", experimentText,
         replaced("over the entire experiment.", "in the whole run."), "rule \"statistics pair\""},
        {"HTML outside the listed records", attributeText, replaced("a counter", "a <b>counter</b>"), "rule \"no HTML\""},
        {"an entity outside the listed records", attributeText, replaced("a counter", "a&nbsp;counter"), "rule \"no HTML\""},
        {"a tab", attributeText, replaced("a counter", "a\\tcounter"), "rule \"one line\""},
        {"a character outside ASCII", attributeText, replaced("a counter", "a co\u00efunter"), "not printable ASCII"},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.what);
        // The indexes found for this table are checked here, before the first subscript, and not
        // where they were looked up.
        ASSERT_GE(r.line, 0);
        QStringList broken = lines;
        broken[r.line] = r.change(lines[r.line]);
        ASSERT_NE(broken[r.line], lines[r.line]);
        EXPECT_EQ(run(broken, &errors), 1);
        EXPECT_TRUE(errors.contains(QStringLiteral("language-catalog.txt:%1: error:").arg(r.line + 1)))
            << errors.toStdString();
        // Matches the rule's name or a telling part of the message, which shows that the intended
        // rule stopped the build and not some other one.
        EXPECT_TRUE(errors.contains(QLatin1String(r.rule))) << errors.toStdString();
    }
}

} // namespace catalog_test
