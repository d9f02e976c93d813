/*
 * Turns element definitions into objects and files them under their names. createElement decides
 * by the script's maps and flags whether a definition is allowed, then makes an object through
 * makeElement or hands out one that exists already. registerTypeEntries enters an element in the
 * maps of its kind, the same maps that the duplicate checks of createElement search.
 * createBuiltInElements has to run before a script defines data, defaults, instruct, monkey or
 * systembeep, because createElement only fetches those objects and does not make them.
 * forgetHiddenEvents later drops the pointers to the hidden default events.
 */
#include "runtime/script/ElementFactory.h"

#include "runtime/events/Block.h"
#include "runtime/selection/Counter.h"
#include "runtime/stimuli/ClearScreen.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/data/DataManager.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/Element.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/expressions/Expressions.h"
#include "runtime/events/Expt.h"
#include "runtime/eyetracking/EyeTrackerEngine.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/input/Monkey.h"
#include "runtime/expressions/Parameters.h"
#include "runtime/events/Instruct.h"
#include "runtime/events/Page.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/survey/CaptionItem.h"
#include "runtime/survey/CheckboxItem.h"
#include "runtime/survey/DropdownItem.h"
#include "runtime/survey/ImageItem.h"
#include "runtime/survey/ListItem.h"
#include "runtime/survey/RadioButtonItem.h"
#include "runtime/survey/SliderItem.h"
#include "runtime/survey/TextboxItem.h"
#include "runtime/events/Likert.h"
#include "runtime/events/NamingTrial.h"
#include "runtime/events/OpenEnded.h"
#include "runtime/stimuli/Video.h"
#include "runtime/survey/Survey.h"
#include "runtime/survey/SurveyPage.h"
#include "runtime/stimuli/Clock.h"
#include "runtime/stimuli/Html.h"
#include "runtime/stimuli/Shape.h"
#include "runtime/model/Script.h"
#include "runtime/data/SummaryData.h"
#include "runtime/stimuli/Sound.h"
#include "runtime/stimuli/SystemBeep.h"
#include "runtime/stimuli/Text.h"
#include "runtime/events/Trial.h"
#include "runtime/expressions/Values.h"
#include "runtime/expressions/VariableManager.h"
#include "runtime/input/Joystick.h"
#include "runtime/input/Manager.h"
#include "runtime/input/Mouse.h"
#include "runtime/input/Response.h"
#include "runtime/input/Port.h"
#include "runtime/input/TcpIpListener.h"
#include "runtime/input/XIDStimulus.h"
#include "runtime/input/VortelanElement.h"

#include <QDateTime>

namespace vortelan {

// The default trial, block and expt of createBuiltInElements are made under this name, and
// forgetHiddenEvents finds them again by it, so both must go on using the same constant.
const QString hiddenEventName = QStringLiteral("774b20cfb65944ab9584b2746da09439");

// Builds the error text from the type's keyword and the name as the script spelled it: with the
// keyword trial and the name Start it begins with <trial Start>. A type outside the name table
// gives an empty keyword, so the table is not read beyond its ends.
QString duplicateDefinitionText(int type, const QString& name)
{
    const QString keyword = type >= 0 && type < elementTypeNameCount ? QString::fromLatin1(elementTypeNames[type])
                                                                     : QString();
    return QStringLiteral("<%1 %2> is defined more than once.").arg(keyword, name);
}

namespace {

// Makes a new object on each call, without looking for an existing one; the callers do that
// beforehand. The types built here without a name are the ones the script keeps as single objects
// in placeholderObjects. Since the default case makes a placeholder, a type without a class of its
// own still yields an element, and callers do not have to test for null.
Element* makeElement(const QString& name, int type)
{
    switch (type) {
    case ElementType::block:
        return new Block(name, QString());
    case ElementType::counter:
        return new Counter(name, QString());
    case ElementType::data:
        return new DataManager;
    case ElementType::defaults:
        return new Defaults;
    case ElementType::expressions:
        return new Expressions;
    case ElementType::expt:
        return new Expt(name);
    case ElementType::eyetracker:
        return new EyeTrackerEngine;
    case ElementType::htmlpage:
        return new HtmlPage(name, QString());
    case ElementType::instruct:
        return new Instruct;
    case ElementType::item:
        return new Item(name, QString());
    case ElementType::list:
        return new List(name, QString());
    case ElementType::monkey:
        return new Monkey;
    case ElementType::page:
        return new Page(name, QString());
    case ElementType::parameters:
        return new Parameters;
    case ElementType::port:
        return new Port(name, QString());
    case ElementType::response:
        return new Response(name, QString());
    case ElementType::sound:
        // The run then brings up the sound player with the other devices.
        if (Manager* manager = Manager::instance())
            manager->useSound = true;
        return new Sound(name, QString());
    case ElementType::summarydata:
        return new SummaryData(name);
    case ElementType::systembeep:
        return new SystemBeep;
    case ElementType::text:
        return new Text(name, QString());
    case ElementType::picture:
        return new Picture(name, QString());
    case ElementType::shape:
        return new Shape(name, QString());
    case ElementType::clock:
        return new Clock(name, QString());
    case ElementType::tcpiplistener:
        return new TcpIpListener(name, QString());
    case ElementType::html:
        return new Html(name, QString());
    case ElementType::trial:
        return new Trial(name, QString(), ElementType::trial);
    case ElementType::likert:
        return new Likert(name, QString());
    case ElementType::openended:
        return new OpenEnded(name, QString());
    case ElementType::namingtrial:
        return new NamingTrial(name, QString());
    case ElementType::values:
        return new Values;
    case ElementType::variables:
        return new VariableManager;
    case ElementType::xid:
        return new XIDStimulus(name, QString());
    case ElementType::video:
        // Whether the run needs the sound output depends on its media, known once its items are.
        return new Video(name, QString());
    case ElementType::caption:
        return new survey::CaptionItem(name, QString(), ElementType::caption);
    case ElementType::checkboxes:
        return new survey::CheckboxItem(name, QString());
    case ElementType::dropdown:
        return new survey::DropdownItem(name, QString());
    case ElementType::image:
        return new survey::ImageItem(name, QString());
    case ElementType::listbox:
        return new survey::ListItem(name, QString());
    case ElementType::radiobuttons:
        return new survey::RadioButtonItem(name, QString());
    case ElementType::slider:
        return new survey::SliderItem(name, QString());
    case ElementType::survey:
        return new survey::Survey(name, QString());
    case ElementType::surveypage:
        return new survey::SurveyPage(name, QString());
    case ElementType::textbox:
        return new survey::TextboxItem(name, QString());
    default:
        // The placeholder stands in, with the same type, name and registration, for the classes
        // still to come.
        return new PlaceholderElement(name, QString(), type);
    }
}

// The stimuli a definition makes anew; the clearscreen and the system beep are built in.
bool isDefinedStimulusType(int type)
{
    return isStimulusType(type) && type != ElementType::clearscreen && type != ElementType::systembeep;
}

} // namespace

// Returns the element that a definition is to fill, or null if there is none. Only a duplicate is
// reported as a script error; an unknown type, or one that scripts cannot define, gives null
// silently. The result is not necessarily new: built-in and shared types return an object the
// script already holds, so the caller must not delete it as its own.
Element* Script::createElement(int type, const QString& name)
{
    if (type < 0 || type >= elementTypeNameCount)
        return nullptr;

    // A script element named clearscreen takes the name from the built-in alias. Only a stimulus that is
    // made here does: a definition that makes no new element must not leave the name to nothing.
    if (name == QLatin1String("clearscreen") && isDefinedStimulusType(type)) {
        const QString alias = QStringLiteral("clearscreen");
        Element* builtIn = stimulusMap.value(alias);
        // The alias goes only while the entry is still the built-in clear screen. Once a script's
        // own stimulus holds the name, it stays, and a second definition is refused as a duplicate
        // below. The name has to leave both maps: stimulusMap would otherwise fail the duplicate
        // check, and stimulusLookup would keep its old entry, since enterOnce does not replace
        // one.
        if (builtIn && builtIn->typeId() == ElementType::clearscreen) {
            stimulusMap.remove(alias);
            stimulusLookup.remove(alias);
        }
    }

    // The maps are keyed in lower case, so Start and START are the same name to the duplicate
    // checks. shownName keeps the script's spelling for the error text.
    const QString key = name.toLower();
    QString shownName = name;
    bool duplicate = false;
    Element* element = nullptr;

    // A single-instance object the Script keeps; refused once the flag says it was defined.
    auto takeBuiltIn = [&](bool& defined) {
        // The object exists before the script defines it, so its presence says nothing about a
        // definition; only the flag tells the first from the second.
        if (defined) {
            duplicate = true;
            return;
        }
        defined = true;
        // This is null if createBuiltInElements has not made the object yet, and the definition
        // then yields no element.
        element = placeholderObjects.value(type);
    };
    // Made on first definition and shared by every further one.
    auto shared = [&]() {
        // Two values elements, for example, both get the object made for the first one. The name
        // of the first definition does not matter, because makeElement ignores it for the types
        // that come here.
        element = placeholderObjects.value(type);
        if (!element) {
            element = makeElement(name, type);
            placeholderObjects.insert(type, element);
        }
    };
    // The caller searches the map of the element's kind, so a name has to be unique only among the
    // types that share a map: a trial and a page may both be called intro, a trial and a likert
    // may not.
    auto unlessIn = [&](bool taken) {
        if (taken)
            duplicate = true;
        else
            element = makeElement(name, type);
    };

    switch (type) {
    case ElementType::block:
    case ElementType::survey:
        unlessIn(blockMap.contains(key));
        break;
    case ElementType::expt:
        if (!name.isEmpty()) {
            unlessIn(exptMap.contains(key));
        } else {
            // An unnamed expt is named by the Script's counter; that number may already be taken.
            shownName = QString::number(exptCounter);
            // With the counter at 2 the key searched is 2. If an expt was explicitly given that
            // name, the definition is refused, and the error shows the number because there is no
            // name to show.
            if (exptMap.contains(shownName))
                duplicate = true;
            else
                element = new Expt(nullptr, QString(), ExptCounterName);
        }
        break;
    case ElementType::trial:
    case ElementType::likert:
    case ElementType::openended:
    case ElementType::surveypage:
        unlessIn(trialMap.contains(key));
        break;
    case ElementType::namingtrial:
        // Its answers are spoken: the run brings up speech recognition with the other devices.
        if (Manager* manager = Manager::instance())
            manager->useSpeech = true;
        unlessIn(trialMap.contains(key));
        break;
    case ElementType::clock:
    case ElementType::html:
    case ElementType::picture:
    case ElementType::port:
    case ElementType::shape:
    case ElementType::sound:
    case ElementType::text:
    case ElementType::video:
    case ElementType::xid:
        unlessIn(stimulusMap.contains(key));
        break;
    case ElementType::systembeep:
        // The one built-in beep is handed out for each definition, so defining it again is not a
        // duplicate.
        element = placeholderObjects.value(type);
        duplicate = !element;
        break;
    case ElementType::counter:
    case ElementType::list:
        unlessIn(selectorMap.contains(key));
        break;
    case ElementType::item:
        unlessIn(itemMap.contains(key));
        break;
    case ElementType::page:
    case ElementType::htmlpage:
        unlessIn(pageMap.contains(key));
        break;
    case ElementType::caption:
    case ElementType::checkboxes:
    case ElementType::dropdown:
    case ElementType::image:
    case ElementType::listbox:
    case ElementType::radiobuttons:
    case ElementType::slider:
    case ElementType::textbox:
        unlessIn(surveyItemMap.contains(key));
        break;
    case ElementType::response:
        unlessIn(responseMap.contains(key));
        break;
    case ElementType::summarydata:
        unlessIn(summaryDataMap.contains(key));
        break;
    case ElementType::tcpiplistener:
        unlessIn(tcpIpListenerMap.contains(key));
        break;
    case ElementType::data:
        takeBuiltIn(definedFlags.data);
        break;
    case ElementType::defaults:
        takeBuiltIn(definedFlags.defaults);
        break;
    case ElementType::instruct:
        takeBuiltIn(definedFlags.instruct);
        break;
    case ElementType::monkey:
        takeBuiltIn(definedFlags.monkey);
        break;
    case ElementType::variables:
        // A second variables element is refused, unlike a second expressions, values or parameters
        // element, which shares the first one's object.
        if (definedFlags.variables) {
            duplicate = true;
        } else {
            definedFlags.variables = true;
            shared();
            variables = static_cast<VariableManager*>(element);
        }
        break;
    case ElementType::eyetracker:
        // createBuiltInElements makes no eye tracker, so an object under this type already means
        // that one was defined, and no separate flag is needed.
        if (placeholderObjects.contains(type)) {
            duplicate = true;
        } else {
            shared();
            eyeTracker = dynamic_cast<EyeTrackerEngine*>(element);
        }
        break;
    case ElementType::expressions:
        // Repeated definitions are allowed here and in the next two cases. Each gets the same
        // object, so setting the typed member again leaves it unchanged.
        shared();
        expressions = static_cast<Expressions*>(element);
        break;
    case ElementType::values:
        shared();
        values = static_cast<Values*>(element);
        break;
    case ElementType::parameters:
        shared();
        parameters = static_cast<Parameters*>(element);
        break;
    default:
        // Batches and includes are made by their own passes; the rest are built-in objects that a
        // script cannot define.
        return nullptr;
    }

    // The branches above only set the flag, so the error is worded and posted in one place, and a
    // refused definition leaves the caller no element to fill.
    if (duplicate) {
        scriptError(duplicateDefinitionText(type, shownName));
        return nullptr;
    }
    // The element can be null without being a duplicate, when a built-in object was not there to
    // fetch. An object shared by several definitions ends up with the location of the latest one.
    if (element)
        element->sourcePath = currentFile.secondLocation;
    return element;
}

namespace {

// The entries of one element: its keys are lower-cased once by the caller, and each map is searched
// once per key. An empty key is never entered and an existing entry stays, as with the maps' own
// insertIfAbsent.
template <typename T>
bool enterOnce(VTHash<T>& map, const QString& key, const T& value)
{
    // The result is true only if an entry was made. Refusing empty keys keeps unnamed elements out
    // of the maps, where the second of them would otherwise clash with the first.
    return !key.isEmpty() && map.tryInsertLower(key, value);
}

template <typename T>
bool enterOnce(QMap<QString, T>& map, const QString& key, const T& value)
{
    if (key.isEmpty())
        return false;
    // lowerBound finds the first key that is not less than the wanted one: with a and c in the
    // map, b leads to c, and d leads to the end. That is either the key itself or the place to
    // insert it, so the same iterator serves as the hint for the insertion and saves a second
    // search.
    const auto at = map.lowerBound(key);
    if (at != map.end() && at.key() == key)
        return false;
    map.insert(at, key, value);
    return true;
}

// The name, and when it was free also the qualified name, replacing.
bool enterWithQualified(VTHash<Element*>& map, const QString& name, const QString& qualified, Element* element)
{
    // The plain name decides for both. If it is empty or taken, the qualified name is not entered
    // either, so an element that lost its plain name to an earlier one does not take over the
    // qualified entry.
    if (!enterOnce(map, name, element))
        return false;
    map.insertLower(qualified, element);
    return true;
}

} // namespace

// Expects both names in lower case. The switch mostly just picks the maps, and the entries are
// made together at the end, where the first holder of a plain name keeps it. Types without a case
// here, such as data or values, get no entry.
void Script::registerTypeEntries(Element* element, const QString& name, const QString& qualified)
{
    // The maps of the element's kind: by name in name order, by name alone, and the lookup that also
    // holds the qualified name.
    QMap<QString, Element*>* ordered = nullptr;
    VTHash<Element*>* byName = nullptr;
    VTHash<Element*>* lookup = nullptr;
    switch (element->typeId()) {
    case ElementType::batch:
        enterOnce(batchNames, name, true);
        enterOnce(batchNames, qualified, true);
        return;
    case ElementType::survey:
        // Surveys are kept in a list of their own and also filed with the blocks. Sharing blockMap
        // is why createElement checks both types against it, and why a survey and a block cannot
        // have the same name.
        surveys.append(element);
        Q_FALLTHROUGH();
    case ElementType::block:
        ordered = &blockMap;
        lookup = &blockLookup;
        break;
    case ElementType::expt:
        ordered = &exptMap;
        break;
    case ElementType::trial:
    case ElementType::likert:
    case ElementType::namingtrial:
    case ElementType::openended:
    case ElementType::surveypage:
        ordered = &trialMap;
        lookup = &trialLookup;
        break;
    case ElementType::clearscreen:
        // Built-in clearscreens are also found under their qualified names (clearscreen.monitor1).
        enterOnce(stimulusMap, qualified, element);
        enterOnce(stimulusLookup, qualified, element);
        // Falling through files the plain name too, in the same way as for the other stimuli.
        Q_FALLTHROUGH();
    case ElementType::clock:
    case ElementType::html:
    case ElementType::picture:
    case ElementType::port:
    case ElementType::shape:
    case ElementType::sound:
    case ElementType::systembeep:
    case ElementType::text:
    case ElementType::video:
    case ElementType::xid:
        ordered = &stimulusMap;
        lookup = &stimulusLookup;
        break;
    case ElementType::counter:
    case ElementType::list:
        byName = &selectorMap;
        lookup = &selectorLookup;
        break;
    case ElementType::page:
    case ElementType::htmlpage:
        byName = &pageMap;
        lookup = &pageLookup;
        break;
    case ElementType::caption:
    case ElementType::checkboxes:
    case ElementType::dropdown:
    case ElementType::image:
    case ElementType::listbox:
    case ElementType::radiobuttons:
    case ElementType::slider:
    case ElementType::textbox:
        byName = &surveyItemMap;
        lookup = &surveyItemLookup;
        break;
    case ElementType::include:
        byName = &includeMap;
        break;
    case ElementType::item:
        byName = &itemMap;
        break;
    case ElementType::response:
        byName = &responseMap;
        break;
    case ElementType::summarydata:
        byName = &summaryDataMap;
        break;
    case ElementType::tcpiplistener:
        byName = &tcpIpListenerMap;
        break;
    default:
        return;
    }
    // A case sets either ordered or byName, not both. Kinds that leave lookup null, such as expt,
    // item or response, are entered here under their plain name only.
    if (ordered)
        enterOnce(*ordered, name, element);
    if (byName)
        enterOnce(*byName, name, element);
    if (lookup)
        enterWithQualified(*lookup, name, qualified, element);
}

// Hands out the object that createBuiltInElements stores, so it is of use only after that has run.
const DefaultsSettings* Script::defaultsSettings() const
{
    return defaults;
}

// Records that a stimulus uses a monitor and gives each further monitor its clear screen. Monitor
// 0 skips the checks, since its clear screens come from createBuiltInElements. The errors do not
// stop the work: the monitor is recorded all the same. A null stimulus only suppresses them.
// Without a display the first error is posted and the windowed check is passed over.
void Script::useMonitor(VisualStimulus* stimulus, int monitor)
{
    if (monitor > 0) {
        const GraphicsBase* display = currentGraphics;
        if (stimulus && (!display || !display->supportsMultipleMonitors()))
            stimulus->scriptError(QStringLiteral("Multiple monitors are not supported on this platform."));
        if (stimulus && display && display->hasWindowSize())
            stimulus->scriptError(QStringLiteral("Multiple monitors are not supported in windowed mode."));
        // One clear screen per further monitor: the screen is cleared once a frame, not once a stimulus.
        if (!monitorsUsed.contains(monitor))
            clearScreens.append(new ClearScreen(monitor));
    }
    // This has to follow the clear screen test above, which reads the same list: recorded earlier,
    // the monitor would seem to be in use already and get no clear screen. Stimuli on monitors 1,
    // 1 and 2 thus add two clear screens, one for 1 and one for 2.
    if (!monitorsUsed.contains(monitor))
        monitorsUsed.append(monitor);
}

// Sets the start times and makes the objects that exist whether or not the script defines them.
// Each object is made only if it is not there yet, so a further call keeps the existing ones, but
// it takes the times anew, binds the parser's placeholders again and calls registerProperties
// again.
void Script::createBuiltInElements()
{
    startTime = dateTimeText(QStringLiteral("hh:mm:ss"));
    startDate = dateTimeText(QStringLiteral("MMddyy"));
    startDateTime = QDateTime::currentDateTime();

    // placeholderObjects is where createElement later fetches these objects by type. The typed
    // members are read back from it after each call, so both lead to the same object even when
    // nothing new was made.
    auto makeOnce = [this](int type, const QString& name) {
        if (!placeholderObjects.contains(type))
            placeholderObjects.insert(type, makeElement(name, type));
    };

    makeOnce(ElementType::data, QString());
    // The cast is unchecked and relies on makeElement making a DataManager for this type; if the
    // class changes there, it must change here too. The same holds for the defaults, instruct and
    // monkey casts below.
    _defaultDataManager = static_cast<DataManager*>(placeholderObjects.value(ElementType::data));
    makeOnce(ElementType::defaults, QString());
    defaults = static_cast<Defaults*>(placeholderObjects.value(ElementType::defaults));
    makeOnce(ElementType::systembeep, QString());
    // The test covers the whole list, so this has to run before useMonitor appends a screen for a
    // further monitor. Otherwise the list would not be empty, and the two screens for monitor 0
    // would not be made.
    if (clearScreens.isEmpty()) {
        // The second, unnamed copy is the alias that scripts call clearscreen; it shares the first one's
        // colour.
        auto* first = new ClearScreen(0);
        clearScreens.append(first);
        clearScreens.append(new ClearScreen(*first));
    }
    makeOnce(ElementType::instruct, QString());
    instruct = static_cast<Instruct*>(placeholderObjects.value(ElementType::instruct));
    makeOnce(ElementType::monkey, QString());
    monkey = static_cast<Monkey*>(placeholderObjects.value(ElementType::monkey));
    if (!mouse)
        mouse = new Mouse;
    if (!product)
        product = new VortelanElement;
    if (!joystick)
        joystick = new Joystick;

    // The three hidden events share one name and differ by type, which is enough to keep them
    // apart under keys such as the type, a dot and the name. Only the expt is also marked as
    // implicit.
    if (!defaultTrial)
        defaultTrial = new Trial(nullptr, hiddenEventName, NameFromParent, ElementType::trial);
    if (!defaultBlock)
        defaultBlock = new Block(nullptr, hiddenEventName, NameFromParent);
    if (!defaultExpt) {
        defaultExpt = new Expt(hiddenEventName);
        defaultExpt->setImplicit(true);
    }
    // The parser's notrial, noblock and noexpt stand for these three.
    ExpressionParser::setPlaceholderElements(defaultTrial, defaultBlock, defaultExpt);

    // The placeholders are bound before the parser is made, because a parser that has been
    // initialised keeps the copies it took and would not notice a later change.
    if (!expressionParser)
        expressionParser = new ExpressionParser;
    registerProperties();
}

// Clears the members and the parser's placeholders that lead to the hidden trial, block and expt.
// It deletes nothing; the elements themselves stay in elementLookup.
void Script::forgetHiddenEvents()
{
    Element* trial = elementLookup.value(QStringLiteral("trial.") + hiddenEventName);
    Element* block = elementLookup.value(QStringLiteral("block.") + hiddenEventName);
    Element* expt = elementLookup.value(QStringLiteral("expt.") + hiddenEventName);
    // The placeholders are static and thus common to all Scripts. If no hidden event is registered
    // in this one, they may belong to another Script and are left as they are.
    if (!trial && !block && !expt)
        return;
    // A member is cleared only if it is the very element found under the hidden name. If the
    // lookup found none, the comparison is with null and holds only for a member that is null
    // already, so a different element is not dropped by mistake.
    if (defaultTrial == trial)
        defaultTrial = nullptr;
    if (defaultBlock == block)
        defaultBlock = nullptr;
    if (defaultExpt == expt)
        defaultExpt = nullptr;
    // A Script made later binds its own; a parser that was already initialised keeps its own copies.
    ExpressionParser::setPlaceholderElements(nullptr, nullptr, nullptr);
}

} // namespace vortelan
