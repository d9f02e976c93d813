/*
 * Describes the script element types as constant rows of kind flags, parse-first attributes and
 * accepted attributes, and answers lookups by id or name from them. A row's position is its type
 * id, so the rows have to follow the order of elementTypeNames. Questions about flags read the
 * rows directly, while name lookups go through hash indexes that ElementIndexes::fill derives from
 * the rows and that one shared instance holds. Emptying those indexes therefore changes the name
 * lookups but not elementTypeInfo or hasElementFlag. The find functions and isValidAttribute
 * lower-case the name they are given, because the hash keys are compared exactly.
 */
#include "runtime/model/ElementTypeTable.h"

#include <QRegExp>

#include <algorithm>
#include <initializer_list>

namespace vortelan {

namespace {

// The braces fill AttributeRef in field order: id, mandatory, deprecated. The cast to qint16 has
// to be explicit, since brace initialisation rejects narrowing an int that is not a constant
// expression. As an example, m(select) gives {select, 1, 0} and d(numitems) gives {numitems, 0,
// 1}.
constexpr AttributeRef a(int id) { return {qint16(id), 0, 0}; }
constexpr AttributeRef m(int id) { return {qint16(id), 1, 0}; }
constexpr AttributeRef d(int id) { return {qint16(id), 0, 1}; }
constexpr AttributeRef md(int id) { return {qint16(id), 1, 1}; }

// The counts follow from the lists, so a row can never claim more or fewer attributes than it names; a list
// longer than its array fails to compile.
constexpr ElementTypeInfo row(quint8 kindFlags, std::initializer_list<AttributeRef> parseFirst,
                              std::initializer_list<AttributeRef> attributes)
{
    // The empty braces zero both arrays and both counts. The counts must start at 0 because the
    // loops below use them as write positions, and the zeros are also what remains in the unused
    // entries.
    ElementTypeInfo info{};
    // The post-increment stores at the current count and then raises it. For counter, select goes
    // to parseFirst[0] and parseFirstCount ends at 1.
    for (const AttributeRef& ref : parseFirst)
        info.parseFirst[info.parseFirstCount++] = ref;
    // Parse-first entries are not merged in here, so an attribute that is parsed first has to be
    // named in both lists. The name indexes are built from this list alone: an id given only in
    // parseFirst would be unknown to findAttributeId. For counter this loop stores six entries,
    // select among them.
    for (const AttributeRef& ref : attributes)
        info.attributes[info.attributeCount++] = ref;
    info.kindFlags = kindFlags;
    return info;
}

} // namespace

using namespace AttributeId;
using namespace ElementFlags;

// Parse-first lists are in parse order; attribute lists are alphabetical for the reader, their order means nothing.
// (m) mandatory, (d) deprecated: a(), m(), d(), md().
constexpr ElementTypeInfo elementTypeInfos[elementTypeNameCount] = {
    // 0 batch
    row(NoKind,
        {},
        {
            a(directory), a(file), a(groupassignment), a(onscriptbegin), a(onscriptend), a(selectionmode),
            a(subjects),
        }),
    // 1 block
    row(NamedInstances,
        {},
        {
            a(bgstim), a(blockfeedback), d(blocktimeout), a(branch), a(correctmessage), a(correcttarget),
            a(datastreams), a(errormessage), a(latencytarget), a(onblockbegin), a(onblockend), a(ontrialbegin),
            a(ontrialend), a(photocapture), a(postinstructions), a(preinstructions), a(quit), a(recorddata),
            a(response), d(responsemode), a(screencapture), a(screencolor), a(showmousecursor), a(skip),
            a(soundcapture), a(stop), a(timeout), a(trials),
        }),
    // 2 caption
    row(NamedInstances,
        {},
        {
            a(caption), a(defaultresponse), a(fontstyle), a(position), a(size), a(subcaption),
            a(subcaptionfontstyle), a(txcolor),
        }),
    // 3 checkboxes
    row(NamedInstances,
        {m(options)},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(monkeyresponse), m(options),
            a(optionvalues), a(order), a(orientation), a(other), a(position), a(range), a(required),
            a(responsefontstyle), a(size), a(subcaption), a(subcaptionfontstyle), a(txcolor), a(validresponse),
        }),
    // 4 clearscreen
    row(Stimulus | VisualStimulus | NamedInstances | BuiltInObject | SingleInstance, {}, {}),
    // 5 clock
    row(Stimulus | VisualStimulus | NamedInstances,
        {a(monitor)},
        {
            a(animation), a(dropposition), a(dropsource), a(droptarget), a(erase), a(fontstyle), a(format),
            a(halign), a(height), a(hposition), m(mode), a(monitor), a(onprepare), a(position), a(resetrate),
            a(size), a(timeout), a(txbgcolor), a(txcolor), a(valign), a(vposition), a(width),
        }),
    // 6 computer
    row(BuiltInObject | SingleInstance, {}, {}),
    // 7 counter
    row(NamedInstances,
        {m(select)},
        {a(allowrepeats), a(items), a(not_), a(resetinterval), m(select), a(selectionrate)}),
    // 8 data
    row(SingleInstance,
        {a(columns)},
        {
            a(audit), a(columns), a(encrypt), a(file), d(format), d(header), a(labels), a(password),
            a(separatefiles), a(userid),
        }),
    // 9 defaults
    row(NamedInstances | SingleInstance,
        {a(inputdevice)},
        {
            a(bidirectional), a(blockfeedback), a(canvasaspectratio), a(canvasposition), a(canvassize),
            d(com1baudrate), d(com2baudrate), a(combaudrates), a(correctresponse), d(displaymode), d(endlock),
            a(finishpage), d(font), a(fontstyle), a(halign), a(inputdevice), d(italic), a(joystickthreshold),
            a(lptaddresses), a(minimumversion), d(position), a(posttrialpause), a(pretrialpause), a(quitcommand),
            d(refreshrate), a(resetinterval), a(screencolor), a(skipcommand), a(txbgcolor), a(txcolor),
            d(validkeys), a(validresponse), a(valign), a(voicekeythreshold), a(windowaspectratio), a(windowsize),
        }),
    // 10 display
    row(BuiltInObject | SingleInstance, {}, {}),
    // 11 dropdown
    row(NamedInstances,
        {m(options)},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(listsize), a(monkeyresponse),
            m(options), a(optionvalues), a(order), a(orientation), a(position), a(required), a(responsefontstyle),
            a(size), a(subcaption), a(subcaptionfontstyle), a(txcolor), a(validresponse),
        }),
    // 12 expressions
    row(SingleInstance | FreeAttributeNames, {}, {}),
    // 13 expt
    row(NamedInstances,
        {},
        {
            a(blocks), d(blocktimeout), a(branch), a(correctmessage), a(datastreams), a(errormessage),
            a(groupassignment), a(onblockbegin), a(onblockend), a(onexptbegin), a(onexptend), a(ontrialbegin),
            a(ontrialend), a(photocapture), a(postinstructions), a(preinstructions), a(quit), a(recorddata),
            a(response), a(screencapture), a(showmousecursor), a(skip), a(soundcapture), a(stop), a(subjects),
            a(timeout),
        }),
    // 14 eyetracker
    row(SingleInstance,
        {m(plugin), a(aoidurationthreshold), a(aoihitcountthreshold)},
        {
            a(aoidurationthreshold), a(aoihitcountthreshold), a(calibrationmode), a(calibrationstimulus),
            a(columns), a(file), a(fixationwindowlength), d(format), a(framerate), a(ipaddress), a(labels),
            m(plugin), a(saccadethreshold),
        }),
    // 15 html
    row(Stimulus | VisualStimulus | NamedInstances,
        {a(monitor), a(items), d(numitems), a(select)},
        {
            a(erase), a(halign), a(hposition), a(items), a(monitor), d(numitems), a(onprepare), a(position),
            a(resetinterval), a(select), a(selectionrate), a(showborders), a(showscrollbars), a(size), a(valign),
            a(vposition),
        }),
    // 16 htmlpage
    row(NamedInstances,
        {m(file)},
        {m(file)}),
    // 17 image
    row(NamedInstances,
        {m(items)},
        {
            a(caption), a(defaultresponse), a(fontstyle), a(imagesize), m(items), a(position), a(size),
            a(subcaption), a(subcaptionfontstyle), a(txcolor),
        }),
    // 18 include
    row(NoKind,
        {},
        {a(file), a(precondition)}),
    // 19 vortelan
    row(BuiltInObject | SingleInstance, {}, {}),
    // 20 instruct
    row(SingleInstance,
        {a(inputdevice)},
        {
            a(finishlabel), d(font), a(fontstyle), a(inputdevice), a(lastlabel), a(nextkey), a(nextlabel),
            a(prevkey), a(prevlabel), a(screencolor), a(timeout), a(txcolor), a(wait), a(windowsize),
        }),
    // 21 item
    row(NamedInstances, {}, {}),
    // 22 joystick
    row(BuiltInObject | SingleInstance, {}, {}),
    // 23 likert
    row(NamedInstances,
        {a(numpoints), a(beginresponseframe), a(beginresponsetime), d(responseframe), d(responsetime)},
        {
            a(anchors), a(anchorwidth), a(beginresponseframe), a(beginresponsetime), d(blocktimeout), a(branch),
            a(buttonvalues), a(correctmessage), a(correctresponse), a(datastreams), a(errormessage), d(font),
            a(fontstyle), d(frames), a(inputdevice), a(inputmask), a(iscorrectresponse), a(isvalidresponse),
            a(monkeyresponse), a(mouse), a(numframes), a(numpoints), a(ontrialbegin), a(ontrialend),
            a(photocapture), a(position), a(posttrialpause), a(posttrialsignal), a(pretrialpause),
            a(pretrialsignal), a(quit), a(recorddata), a(response), d(responseframe), a(responseinterrupt),
            a(responsemessage), d(responsetime), a(responsetrial), a(screencapture), a(showmousecursor), a(skip),
            a(soundcapture), a(stimulusframes), a(stimulustimes), a(timeout), d(trialcode), d(trialdata),
            a(trialduration), a(validresponse),
        }),
    // 24 list
    row(NamedInstances,
        {},
        {
            a(itemprobabilities), m(items), a(maxrunsize), a(not_), a(poolsize), a(replace), a(resetinterval),
            a(select), a(selectionmode), a(selectionrate),
        }),
    // 25 listbox
    row(NamedInstances,
        {m(options)},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(listsize), a(monkeyresponse),
            m(options), a(optionvalues), a(order), a(orientation), a(position), a(required), a(responsefontstyle),
            a(size), a(subcaption), a(subcaptionfontstyle), a(txcolor), a(validresponse),
        }),
    // 26 monkey
    row(SingleInstance,
        {},
        {a(latencydistribution), a(percentcorrect)}),
    // 27 mouse
    row(BuiltInObject | SingleInstance, {}, {}),
    // 28 namingtrial
    row(HiddenFromCompletion,
        {md(correctresponse)},
        {
            d(blocktimeout), a(branch), a(correctmessage), md(correctresponse), a(errormessage), d(frames),
            a(inputmask), a(iscorrectresponse), a(isvalidresponse), a(numframes), a(ontrialbegin), a(ontrialend),
            a(posttrialpause), a(posttrialsignal), a(pretrialpause), a(pretrialsignal), a(quit), a(recorddata),
            a(response), d(responseframe), a(responseinterrupt), a(responsemessage), d(responsetime),
            a(responsetrial), a(screencapture), a(showmousecursor), a(skip), a(stimulusframes), a(stimulustimes),
            a(timeout), d(trialcode), d(trialdata), a(trialduration),
        }),
    // 29 openended
    row(NamedInstances,
        {
            a(beginresponseframe), a(beginresponsetime), a(inputdevice), d(responseframe), d(responsetime),
            a(validresponse),
        },
        {
            a(beginresponseframe), a(beginresponsetime), d(blocktimeout), a(branch), a(buttonlabel), a(charlimit),
            a(correctmessage), a(correctresponse), a(datastreams), a(defaultresponse), a(errormessage),
            a(fontstyle), d(frames), a(inputdevice), a(inputmask), a(iscorrectresponse), a(isvalidresponse),
            a(linelength), a(mask), a(monkeyresponse), a(mouse), a(multiline), a(numframes), a(numlines),
            a(ontrialbegin), a(ontrialend), a(position), a(posttrialpause), a(posttrialsignal), a(pretrialpause),
            a(pretrialsignal), a(quit), a(range), a(recorddata), a(required), a(response), a(responsefontstyle),
            d(responseframe), a(responseinterrupt), a(responsemessage), d(responsetime), a(responsetrial),
            a(screencapture), a(showmousecursor), a(size), a(skip), a(stimulusframes), a(stimulustimes),
            a(timeout), d(trialcode), d(trialdata), a(trialduration), a(validresponse),
        }),
    // 30 page
    row(NamedInstances, {}, {}),
    // 31 parameters
    row(SingleInstance | FreeAttributeNames, {}, {}),
    // 32 picture
    row(Stimulus | VisualStimulus | NamedInstances,
        {a(monitor), a(items), d(numitems), a(select)},
        {
            a(animation), a(dropposition), a(dropsource), a(droptarget), a(erase), a(halign), a(height),
            a(hposition), a(items), a(monitor), d(numitems), a(onprepare), a(position), a(resetinterval),
            a(select), a(selectionrate), a(size), a(transparentcolor), a(valign), a(vposition), a(width),
        }),
    // 33 port
    row(Stimulus | NamedInstances,
        {a(items), d(numitems), m(port), a(select)},
        {
            a(erase), a(items), d(numitems), a(onprepare), m(port), a(resetinterval), a(select), a(selectionrate),
            a(subport),
        }),
    // 34 radiobuttons
    row(NamedInstances,
        {m(options)},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(monkeyresponse), m(options),
            a(optionvalues), a(order), a(orientation), a(other), a(position), a(required), a(responsefontstyle),
            a(size), a(subcaption), a(subcaptionfontstyle), a(txcolor), a(validresponse),
        }),
    // 35 response
    row(NamedInstances,
        {m(mode)},
        {
            m(mode), a(rwcenter), a(rwdeccondition), a(rwdecunit), a(rwhitduration), a(rwhitstimulus),
            a(rwinccondition), a(rwincunit), a(rwlatencymetric), a(rwmaxcenter), a(rwmincenter),
            a(rwmissstimulus), a(rwstimulus), a(rwwidth), d(srautogain), a(srsignal), d(srthreshold),
            d(srtimeout), a(timeout),
        }),
    // 36 script
    row(BuiltInObject | SingleInstance, {}, {}),
    // 37 shape
    row(Stimulus | VisualStimulus | NamedInstances,
        {},
        {
            a(animation), a(color), a(dropposition), a(dropsource), a(droptarget), a(erase), a(halign), a(height),
            a(hposition), a(monitor), d(numitems), a(onprepare), a(position), a(resetinterval), a(select),
            a(selectionrate), a(shape), a(size), a(valign), a(vposition), a(width),
        }),
    // 38 slider
    row(NamedInstances,
        {},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(increment), a(labels),
            a(monkeyresponse), a(orientation), a(position), a(range), a(required), a(responsefontstyle),
            a(showticks), a(showtooltips), a(size), a(slidersize), a(subcaption), a(subcaptionfontstyle),
            a(txcolor), a(validresponse),
        }),
    // 39 sound
    row(Stimulus | NamedInstances,
        {a(items), d(numitems), a(select)},
        {
            a(erase), a(items), d(numitems), a(onprepare), a(pan), a(playthrough), a(resetinterval), a(select),
            a(selectionrate), a(volume),
        }),
    // 40 summarydata
    row(SingleInstance,
        {m(columns)},
        {m(columns), a(encrypt), a(file), a(labels), a(password), a(separatefiles), a(userid)}),
    // 41 survey
    row(NamedInstances,
        {},
        {
            a(backbuttonposition), a(backlabel), d(blocktimeout), a(branch), a(correcttarget), a(datastreams),
            a(encrypt), a(file), a(finishlabel), a(fontstyle), a(itemfontstyle), a(itemspacing),
            a(navigationbuttonfontstyle), a(navigationbuttonsize), a(nextbuttonposition), a(nextlabel),
            a(onblockbegin), a(onblockend), a(ontrialbegin), a(ontrialend), a(orientation), a(pagefontstyle),
            a(pages), a(password), a(photocapture), a(recorddata), a(response), a(responsefontstyle),
            a(screencapture), a(screencolor), a(separatefiles), a(showbackbutton), a(showmousecursor),
            a(showpagenumbers), a(showquestionnumbers), a(skip), a(soundcapture), a(subcaptionfontstyle),
            a(timeout), a(txcolor), a(userid),
        }),
    // 42 surveypage
    row(NamedInstances,
        {a(beginresponseframe), a(beginresponsetime), d(responseframe), d(responsetime), a(validresponse)},
        {
            a(backbuttonposition), a(backlabel), a(beginresponseframe), a(beginresponsetime), d(blocktimeout),
            a(branch), a(caption), a(correctmessage), a(datastreams), a(errormessage), a(finishlabel),
            a(fontstyle), d(frames), a(inputmask), a(itemfontstyle), a(itemspacing), a(navigationbuttonfontstyle),
            a(navigationbuttonsize), a(nextbuttonposition), a(nextlabel), a(numframes), a(ontrialbegin),
            a(ontrialend), a(orientation), a(photocapture), a(posttrialpause), a(posttrialsignal),
            a(pretrialpause), a(pretrialsignal), a(questions), a(recorddata), a(response), a(responsefontstyle),
            d(responseframe), d(responsetime), a(screencapture), a(showbackbutton), a(showmousecursor),
            a(showpagenumbers), a(showquestionnumbers), a(skip), a(soundcapture), a(stimulusframes),
            a(stimulustimes), a(subcaption), a(subcaptionfontstyle), a(timeout), d(trialcode), a(trialduration),
            a(txcolor), a(validresponse),
        }),
    // 43 systembeep
    row(Stimulus | BuiltInObject, {}, {}),
    // 44 tcpiplistener
    row(NoKind,
        {},
        {d(onmessagereceived), m(port), a(response)}),
    // 45 text
    row(Stimulus | VisualStimulus | NamedInstances,
        {a(monitor), a(items), d(numitems), a(select)},
        {
            a(animation), d(area), a(color), a(dropposition), a(dropsource), a(droptarget), a(erase), d(font),
            a(fontstyle), a(halign), a(height), a(hjustify), a(hposition), d(italic), a(items), a(monitor),
            d(numitems), a(onprepare), a(position), a(resetinterval), a(select), a(selectionrate), a(size),
            a(txbgcolor), a(txcolor), a(valign), a(vjustify), a(vposition), a(width),
        }),
    // 46 textbox
    row(NamedInstances,
        {},
        {
            a(caption), a(correctresponse), a(defaultresponse), a(fontstyle), a(mask), a(maxchars), a(minchars),
            a(monkeyresponse), a(multiline), a(orientation), a(position), a(range), a(required),
            a(responsefontstyle), a(size), a(subcaption), a(subcaptionfontstyle), a(textboxsize), a(txcolor),
            a(validresponse),
        }),
    // 47 trial
    row(NamedInstances,
        {
            a(beginresponseframe), a(beginresponsetime), a(inputdevice), d(responseframe), d(responsetime),
            d(validkeys), a(validresponse),
        },
        {
            a(beginresponseframe), a(beginresponsetime), d(blocktimeout), a(branch), a(correctmessage),
            a(correctresponse), a(datastreams), a(draw), a(dropsources), a(droptargets), a(errormessage),
            d(frames), a(inputdevice), a(inputmask), a(iscorrectresponse), a(isvalidresponse), a(monkeyresponse),
            a(numframes), a(ontrialbegin), a(ontrialend), a(photocapture), a(posttrialpause), a(posttrialsignal),
            a(pretrialpause), a(pretrialsignal), a(quit), a(recorddata), a(response), d(responseframe),
            a(responseinterrupt), a(responsemessage), d(responsemode), d(responsetime), a(responsetrial),
            a(screencapture), a(showmousecursor), a(skip), a(soundcapture), a(stimulusframes), a(stimulustimes),
            a(timeout), d(trialcode), d(trialdata), a(trialduration), a(undodraw), d(validkeys), a(validresponse),
        }),
    // 48 usermanual
    row(NoKind, {}, {}),
    // 49 values
    row(SingleInstance | FreeAttributeNames, {}, {}),
    // 50 variables
    row(HiddenFromCompletion,
        {},
        {a(default_), d(group), a(groupassignment)}),
    // 51 video
    row(Stimulus | VisualStimulus | NamedInstances,
        {a(monitor), a(stream), a(items), d(numitems), a(select)},
        {
            a(animation), a(dropposition), a(dropsource), a(droptarget), a(erase), a(halign), a(height),
            a(hposition), a(items), a(loop), a(monitor), d(numitems), a(onprepare), a(playthrough), a(position),
            a(resetinterval), a(select), a(selectionrate), a(size), a(stream), a(valign), a(vposition), a(width),
        }),
    // 52 xid
    row(Stimulus | NamedInstances,
        {a(items), d(numitems), a(select)},
        {
            a(erase), a(items), d(numitems), a(onprepare), m(product), a(pulseduration), a(resetinterval),
            a(select), a(selectionrate),
        }),
};

// Guards the direction that row() cannot: an overlong list already fails to compile, but a
// shortened one would leave the arrays larger than needed. If trial loses one of its 7 parse-first
// entries or openended one of its 53 attributes, this fails, and the constant in the header has to
// be set to the new longest list. When another type becomes the widest, the type named here has to
// change with it.
static_assert(elementTypeInfos[ElementType::trial].parseFirstCount == maxParseFirstCount
                  && elementTypeInfos[ElementType::openended].attributeCount == maxAttributeCount,
              "the widest rows fill their arrays");

namespace {

// Hash lookups derived from elementTypeInfos, so that finding a name does not mean scanning a row
// of up to 53 entries. Nothing here is a source of its own: a new attribute goes into the table,
// and fill() carries it over. There is no lock, so the caller has to keep fill() and clear() apart
// from readers.
struct ElementIndexes
{
    // Maps a type name to its row number, for example "trial" to 47.
    QHash<QString, int> typeIds;
    // Holds the same names as the keys of attributeIdMaps for the same type, for callers that need
    // only membership or the plain set. Both are written together in fill() and emptied together
    // in clear(), and must stay in step.
    QSet<QString> attributeNameSets[elementTypeNameCount];
    // Maps an attribute name to its id, separately for each type, so a name is found only under
    // the types whose row lists it. The id itself is global: items has the same id under picture
    // and under sound.
    QHash<QString, int> attributeIdMaps[elementTypeNameCount];

    // Filling in the constructor means that the first access through indexes() already finds
    // complete lookups, without a prior call to initializeElementIndexes.
    ElementIndexes() { fill(); }

    // Empties the containers but keeps the object, so references handed out earlier by the
    // accessors stay valid and then refer to empty containers.
    void clear()
    {
        typeIds.clear();
        for (int type = 0; type < elementTypeNameCount; ++type) {
            attributeNameSets[type].clear();
            attributeIdMaps[type].clear();
        }
    }

    // Rebuilds everything from the constant table, so repeated calls end in the same content. A
    // reader running at the same time could see the indexes empty or half filled.
    void fill()
    {
        // Starting from empty ensures that the result depends on the table alone and not on what
        // the containers held before.
        clear();
        for (int type = 0; type < elementTypeNameCount; ++type) {
            // The loop counter is the type id, which is what ties elementTypeNames[type] to
            // elementTypeInfos[type]. If the two tables were ordered differently, a name would
            // lead to another type's attributes.
            typeIds.insert(QLatin1String(elementTypeNames[type]), type);
            const ElementTypeInfo& info = elementTypeInfos[type];
            // Stops at attributeCount, not at the array size. The entries beyond it are zeroed,
            // and reading them would add the attribute with id 0 to the type.
            for (int i = 0; i < info.attributeCount; ++i) {
                const int id = info.attributes[i].id;
                // The table stores only ids, so the spelling comes from attributeNames. One
                // QString is built and then shared by the set and the map, since copies of a
                // QString share their data until one is changed.
                const QString name = QLatin1String(attributeNames[id]);
                attributeNameSets[type].insert(name);
                // QHash::insert replaces the value of an existing key, so if two ids in one row
                // had the same spelling, the later one would win.
                attributeIdMaps[type].insert(name, id);
            }
        }
    }
};

// Built on first use so that no other static initialiser can see it half made.
ElementIndexes& indexes()
{
    // The language guarantees that a local static is constructed once, even when several threads
    // arrive here together. That covers only the construction: later calls of fill() and clear()
    // on the instance are not synchronised by it.
    static ElementIndexes instance;
    return instance;
}

// The common bounds check before a type id is used as an array index. Ids are signed and
// findElementType returns -1 for an unknown name, so the lower bound matters as much as the upper
// one.
bool isTypeId(int elementType)
{
    return elementType >= 0 && elementType < elementTypeNameCount;
}

} // namespace

// Points into the constant table, so the result stays valid for the whole run, must not be freed,
// and is unaffected by clearElementIndexes. Callers have to test for null before reading the row.
const ElementTypeInfo* elementTypeInfo(int elementType)
{
    return isTypeId(elementType) ? &elementTypeInfos[elementType] : nullptr;
}

// Tests for a common bit, not for equality. Sound carries Stimulus | NamedInstances, 0x1 | 0x4 =
// 0x5, so asking for Stimulus gives true and asking for VisualStimulus (0x2) gives false. With
// several bits combined in flag, one match is enough, and NoKind (0) gives false for every type.
bool hasElementFlag(int elementType, quint8 flag)
{
    return isTypeId(elementType) && (elementTypeInfos[elementType].kindFlags & flag) != 0;
}

// Needed only to restore the lookups after clearElementIndexes, because the first access fills
// them by itself.
void initializeElementIndexes()
{
    indexes().fill();
}

// The lookups do not come back by themselves on the next access: the constructor that filled them
// runs only once, so it takes a call to initializeElementIndexes.
void clearElementIndexes()
{
    indexes().clear();
}

// Returns the live container, not a snapshot, so a later clear or rebuild shows through the
// reference. Iterators into it must not be kept across either call.
const QHash<QString, int>& elementTypeIndex()
{
    return indexes().typeIds;
}

const QSet<QString>& elementAttributeNames(int elementType)
{
    // A static empty set gives the out-of-range case something that outlives the call. Returning a
    // temporary by reference would leave the caller with a dangling one.
    static const QSet<QString> none;
    return isTypeId(elementType) ? indexes().attributeNameSets[elementType] : none;
}

const QHash<QString, int>& elementAttributeIds(int elementType)
{
    // Serves the same purpose as the empty set in elementAttributeNames: a lasting object to refer
    // to when the id has no row.
    static const QHash<QString, int> none;
    return isTypeId(elementType) ? indexes().attributeIdMaps[elementType] : none;
}

// Ignores case by lower-casing a copy of the name: "Trial" becomes "trial" and gives 47. The -1
// for an unknown name can be passed straight on to findAttributeId, but not to isValidAttribute,
// which asserts on it.
int findElementType(const QString& name)
{
    return indexes().typeIds.value(name.toLower(), -1);
}

// Knows only the attributes listed in the type's row. A name that isValidAttribute accepts by
// rule, such as a freely chosen one under parameters or an item number under item, still gives -1
// here, so -1 alone does not mean that the name is invalid.
int findAttributeId(int elementType, const QString& name)
{
    // Lets -1 through on purpose, so that the result of findElementType can be used unchecked.
    // Other ids outside the table point to a mistake in the caller and stop a debug build.
    Q_ASSERT_X(elementType >= -1 && elementType < elementTypeNameCount, "findAttributeId", "element type out of range");
    // Handles the permitted -1, and also keeps the array access below in bounds when the assertion
    // is compiled out.
    if (!isTypeId(elementType))
        return -1;
    return indexes().attributeIdMaps[elementType].value(name.toLower(), -1);
}

// Looks in the type's listed names first and then applies the rules of the few types whose
// attribute names are not fixed. Those rules do not use the indexes, so they go on accepting names
// even after clearElementIndexes. Unlike findAttributeId, this requires a real type id.
bool isValidAttribute(int elementType, const QString& name)
{
    // Callers without a type treat the name as no attribute; they must not ask.
    Q_ASSERT_X(isTypeId(elementType), "isValidAttribute", "element type out of range");
    // In builds without assertions this check is what prevents an index outside the array.
    if (!isTypeId(elementType))
        return false;
    // Lower-cases a temporary copy only; name keeps its original spelling, which is why the
    // comparison with "items" further down has to ignore case itself.
    if (indexes().attributeNameSets[elementType].contains(name.toLower()))
        return true;
    // Reached only when the row does not list the name. For the types not named here that settles
    // it, and the answer is false.
    switch (elementType) {
    // These four share one rule: a name is accepted unless it contains a forbidden character.
    // Expressions, parameters and values list no attributes in their rows, so every name for them
    // is decided here, while eyetracker gets here only with names outside its own list.
    case ElementType::expressions:
    case ElementType::eyetracker: // a plug-in defines attributes of its own
    case ElementType::parameters:
    case ElementType::values:
        return isValidName(name);
    // The row for item is empty, so each of its names is judged here. With the digit test below,
    // "12" is accepted, while "1a" and "-1" are refused.
    case ElementType::item: // an item's attributes are item numbers
        // /items is the obsolete way of listing them: it must reach the item element as a setting so that
        // it is warned about, rather than being cut from the definition as stray text.
        if (name.compare(QLatin1String("items"), Qt::CaseInsensitive) == 0)
            return true;
        // Requires every character to be a digit, without converting the text to a number, so
        // neither its size nor leading zeros matter.
        return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
    default:
        return false;
    }
}

// Rejects names that contain one of - / < > [ ] ( ) ; or a comma, and puts no other condition on
// them. Spaces, dots and a leading digit pass, and so does an empty name, as it contains none of
// these characters.
bool isValidName(const QString& name)
{
    // A QRegExp keeps match state even when used through const methods, so each thread gets its own.
    thread_local const QRegExp forbidden(QStringLiteral(R"re([-/<>\[\]();,])re"), Qt::CaseSensitive, QRegExp::RegExp);
    // indexIn gives the position of the first match, or -1 when there is none. For "rate(1)" it
    // returns 4, so the name is refused; for "rate1" it returns -1, so the name is accepted.
    return forbidden.indexIn(name) < 0;
}

// Also covers stimuli with nothing to show, such as sound, port, xid and systembeep. An id outside
// the table gives false, so the -1 from findElementType needs no check beforehand.
bool isStimulusType(int elementType)
{
    return hasElementFlag(elementType, ElementFlags::Stimulus);
}

// In the table, each row with VisualStimulus also has Stimulus, so a true result here implies
// isStimulusType. A new visual type has to set both flags, since neither function derives one from
// the other.
bool isVisualStimulusType(int elementType)
{
    return hasElementFlag(elementType, ElementFlags::VisualStimulus);
}

} // namespace vortelan
