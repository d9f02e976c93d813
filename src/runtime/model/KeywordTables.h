/*
 * Turns the script language's fixed words into ids and declares the tables and searches that map
 * between the two. Each of the four macro lists is expanded here into an enum and again into a
 * count, so ids and table sizes come from the same words. The smaller value tables have
 * hand-written counts, and some share their ids with a parallel array of values. A word goes
 * through findKeyword where its table is alphabetical and through findKeywordLinear where it is
 * not; the id then indexes that table or its parallel array, so a result of -1 must be caught
 * first.
 */
#pragma once

#include <QString>
#include <QtGlobal>

// The fixed vocabularies of the script language. A word's position in its table is its id, and ids are what
// elements, settings and selectors store, so the order of every table is binding and no entry may move. The
// editor and the language catalog read these same arrays; no other file repeats the words.

namespace vortelan {

// The four large vocabularies are written once, as the lists below, and expand both into their text tables and
// into the id enums. W takes a word that is also a valid identifier; K takes a word that is a C++ keyword, whose
// enumerator carries a trailing underscore (AttributeId::not_, AttributeId::default_, PropertyId::typename_).

// elementTypeNames: not alphabetical (vortelan sits between include and instruct) and never searched in order.
#define VORTELAN_ELEMENT_TYPE_WORDS(W, K) \
    /*   0 */ W(batch) W(block) W(caption) W(checkboxes) W(clearscreen) W(clock) W(computer) W(counter) W(data) W(defaults) \
    /*  10 */ W(display) W(dropdown) W(expressions) W(expt) W(eyetracker) W(html) W(htmlpage) W(image) W(include) W(vortelan) \
    /*  20 */ W(instruct) W(item) W(joystick) W(likert) W(list) W(listbox) W(monkey) W(mouse) W(namingtrial) W(openended) \
    /*  30 */ W(page) W(parameters) W(picture) W(port) W(radiobuttons) W(response) W(script) W(shape) W(slider) W(sound) \
    /*  40 */ W(summarydata) W(survey) W(surveypage) W(systembeep) W(tcpiplistener) W(text) W(textbox) W(trial) W(usermanual) W(values) \
    /*  50 */ W(variables) W(video) W(xid)

// attributeNames: alphabetical.
#define VORTELAN_ATTRIBUTE_WORDS(W, K) \
    /*   0 */ W(allowrepeats) W(anchors) W(anchorwidth) W(animation) W(aoidurationthreshold) W(aoihitcountthreshold) \
    /*   6 */ W(area) W(audit) W(backbuttonposition) W(backlabel) W(beginresponseframe) W(beginresponsetime) \
    /*  12 */ W(bgstim) W(bidirectional) W(blockfeedback) W(blocks) W(blocktimeout) W(branch) \
    /*  18 */ W(buttonlabel) W(buttonvalues) W(calibrationmode) W(calibrationstimulus) W(canvasaspectratio) W(canvasposition) \
    /*  24 */ W(canvassize) W(caption) W(charlimit) W(color) W(columns) W(com1baudrate) \
    /*  30 */ W(com2baudrate) W(combaudrates) W(correctkeys) W(correctmessage) W(correctresponse) W(correcttarget) \
    /*  36 */ W(datastreams) K(default) W(defaultresponse) W(directory) W(displaymode) W(draw) \
    /*  42 */ W(dropposition) W(dropsource) W(dropsources) W(droptarget) W(droptargets) W(encrypt) \
    /*  48 */ W(endlock) W(erase) W(errormessage) W(file) W(finish) W(finishlabel) \
    /*  54 */ W(finishpage) W(fixationwindowlength) W(font) W(fontquality) W(fontstyle) W(format) \
    /*  60 */ W(framerate) W(frames) W(group) W(groupassignment) W(halign) W(header) \
    /*  66 */ W(height) W(hjustify) W(hposition) W(imagesize) W(increment) W(inputdevice) \
    /*  72 */ W(inputmask) W(ipaddress) W(iscorrectresponse) W(isvalidresponse) W(italic) W(itemfontstyle) \
    /*  78 */ W(itemprobabilities) W(items) W(itemspacing) W(joystickthreshold) W(labels) W(lastlabel) \
    /*  84 */ W(latencydistribution) W(latencytarget) W(linelength) W(listsize) W(loop) W(lptaddresses) \
    /*  90 */ W(mask) W(maxchars) W(maxfixationtime) W(maxrunsize) W(minchars) W(minfixationtime) \
    /*  96 */ W(minimumversion) W(mode) W(monitor) W(monkeyresponse) W(mouse) W(multiline) \
    /* 102 */ W(navigationbuttonfontstyle) W(navigationbuttonsize) W(nextbuttonposition) W(nextkey) W(nextlabel) K(not) \
    /* 108 */ W(numframes) W(numitems) W(numlines) W(numpoints) W(onblockbegin) W(onblockend) \
    /* 114 */ W(onexptbegin) W(onexptend) W(onmessagereceived) W(onprepare) W(onscriptbegin) W(onscriptend) \
    /* 120 */ W(ontrialbegin) W(ontrialend) W(options) W(optionvalues) W(order) W(orientation) \
    /* 126 */ W(other) W(pagefontstyle) W(pages) W(pan) W(password) W(percentcorrect) \
    /* 132 */ W(photocapture) W(playthrough) W(plugin) W(poolsize) W(port) W(position) \
    /* 138 */ W(postinstructions) W(posttrialpause) W(posttrialsignal) W(precondition) W(preinstructions) W(pretrialpause) \
    /* 144 */ W(pretrialsignal) W(prevkey) W(prevlabel) W(product) W(pulseduration) W(questions) \
    /* 150 */ W(quit) W(quitcommand) W(range) W(recorddata) W(refreshrate) W(replace) \
    /* 156 */ W(required) W(resetinterval) W(resetrate) W(response) W(responsedevice) W(responsefontstyle) \
    /* 162 */ W(responseframe) W(responseinterrupt) W(responsemessage) W(responsemode) W(responsetime) W(responsetrial) \
    /* 168 */ W(rwcenter) W(rwdeccondition) W(rwdecunit) W(rwhitduration) W(rwhitstimulus) W(rwinccondition) \
    /* 174 */ W(rwincunit) W(rwlatencymetric) W(rwmaxcenter) W(rwmincenter) W(rwmissstimulus) W(rwstimulus) \
    /* 180 */ W(rwwidth) W(saccadethreshold) W(screencapture) W(screencolor) W(select) W(selectionmode) \
    /* 186 */ W(selectionrate) W(separatefiles) W(shape) W(showbackbutton) W(showborders) W(showmousecursor) \
    /* 192 */ W(showpagenumbers) W(showquestionnumbers) W(showscrollbars) W(showticks) W(showtooltips) W(size) \
    /* 198 */ W(skip) W(skipcommand) W(slidersize) W(soundcapture) W(srautogain) W(srsignal) \
    /* 204 */ W(srthreshold) W(srtimeout) W(stimulusframes) W(stimulustimes) W(stop) W(stream) \
    /* 210 */ W(subcaption) W(subcaptionfontstyle) W(subjects) W(subport) W(textboxsize) W(timeout) \
    /* 216 */ W(transparentcolor) W(trialcode) W(trialdata) W(trialduration) W(trials) W(txbgcolor) \
    /* 222 */ W(txcolor) W(undodraw) W(userid) W(validkeys) W(validresponse) W(valign) \
    /* 228 */ W(videosync) W(vjustify) W(voicekeythreshold) W(volume) W(vposition) W(wait) \
    /* 234 */ W(width) W(windowaspectratio) W(windowsize)

// propertyNames: the built-in properties, alphabetical; the table adds the empty name at customPropertyId.
#define VORTELAN_PROPERTY_WORDS(W, K) \
    /*   0 */ W(altlatency) W(anchorlabel) W(anchorvalue) W(anchorwidth) W(aoidurationthreshold) W(aoihitcountthreshold) \
    /*   6 */ W(applicationmode) W(availablememory) W(backlabel) W(beginresponseframe) W(beginresponsetime) W(blockcount) \
    /*  12 */ W(blockscount) W(bottom) W(build) W(button) W(buttonlabel) W(canvasheight) \
    /*  18 */ W(canvaswidth) W(caption) W(charlimit) W(checked) W(color) W(colorblue) \
    /*  24 */ W(colordepth) W(colorgreen) W(colorred) W(content) W(correct) W(correctcount) \
    /*  30 */ W(correctstreak) W(count) W(countrycode) W(cpuspeed) W(currentblock) W(currentblocknumber) \
    /*  36 */ W(currentexpt) W(currentgroupnumber) W(currentindex) W(currentitem) W(currentitemnumber) W(currentpagenumber) \
    /*  42 */ W(currentquestionnumber) W(currentscript) W(currenttime) W(currenttrial) W(currenttrialnumber) W(currentvalue) \
    /*  48 */ W(defaultresponse) W(directory) W(dropsource) W(droptarget) W(dropx) W(dropy) \
    /*  54 */ W(duration) W(elapsedtime) W(encrypt) W(encryptionkey) W(erase) W(erasecolor) \
    /*  60 */ W(erasecolorblue) W(erasecolorgreen) W(erasecolorred) W(erasesignal) W(error) W(errorcount) \
    /*  66 */ W(errorstreak) W(expression) W(file) W(filename) W(finishlabel) W(finishpage) \
    /*  72 */ W(firstcharlatency) W(fixationwindowlength) W(fontheight) W(framerate) W(framerates) W(frequency) \
    /*  78 */ W(fullpath) W(groupassignmentcode) W(groupcount) W(groupid) W(haskeyboard) W(height) \
    /*  84 */ W(hposition) W(imageheight) W(imagewidth) W(increment) W(inputmask) W(inwindow) \
    /*  90 */ W(inwindowcount) W(inwindowstreak) W(ipaddress) W(item) W(itemcount) W(itemfontheight) \
    /*  96 */ W(itemprobabilities) W(items) W(itemspacing) W(label) W(language) W(languagecode) \
    /* 102 */ W(languageid) W(lastcharlatency) W(lastdroplatency) W(lastdropsource) W(lastdroptarget) W(lastevent) \
    /* 108 */ W(lasteventaction) W(lasteventbutton) W(lasteventport) W(lastex) W(lastey) W(lastfixationx) \
    /* 114 */ W(lastfixationy) W(lasthasfixation) W(lastlatency) W(lastlefteyex) W(lastlefteyey) W(lastlefteyez) \
    /* 120 */ W(lastleftfixationx) W(lastleftfixationy) W(lastleftgazex) W(lastleftgazey) W(lastleftgazez) W(lastlefthasfixation) \
    /* 126 */ W(lastleftpupilheight) W(lastleftpupilwidth) W(lastleftvalidity) W(lastleftx) W(lastlefty) W(lastmarker) \
    /* 132 */ W(lastmessage) W(lastpixelsperdegreex) W(lastpixelsperdegreey) W(lastpupilheight) W(lastpupilwidth) W(lastrighteyex) \
    /* 138 */ W(lastrighteyey) W(lastrighteyez) W(lastrightfixationx) W(lastrightfixationy) W(lastrightgazex) W(lastrightgazey) \
    /* 144 */ W(lastrightgazez) W(lastrighthasfixation) W(lastrightpupilheight) W(lastrightpupilwidth) W(lastrightvalidity) W(lastrightx) \
    /* 150 */ W(lastrighty) W(lasttimestamp) W(lastx) W(lasty) W(latency) W(left) \
    /* 156 */ W(leftmargin) W(listheight) W(listwidth) W(loop) W(macaddress) W(maxchars) \
    /* 162 */ W(maxfixationtime) W(maximum) W(maxlatency) W(maxleftpupilheight) W(maxleftpupilwidth) W(maxpupilheight) \
    /* 168 */ W(maxpupilwidth) W(maxrightpupilheight) W(maxrightpupilwidth) W(maxrunsize) W(maxvalue) W(mean) \
    /* 174 */ W(meanlatency) W(meanleftpupilheight) W(meanleftpupilwidth) W(meanpupilheight) W(meanpupilwidth) W(meanrightpupilheight) \
    /* 180 */ W(meanrightpupilwidth) W(median) W(medianlatency) W(memory) W(minchars) W(minfixationtime) \
    /* 186 */ W(minimum) W(minlatency) W(minleftpupilheight) W(minleftpupilwidth) W(minpupilheight) W(minpupilwidth) \
    /* 192 */ W(minrightpupilheight) W(minrightpupilwidth) W(minvalue) W(monitor) W(monkeymode) W(multiline) \
    /* 198 */ W(name) W(navigationbuttonheight) W(navigationbuttonwidth) W(next) W(nextindex) W(nextlabel) \
    /* 204 */ W(nextvalue) W(notinwindow) W(notinwindowcount) W(notinwindowstreak) W(numcorrect) W(numinwindow) \
    /* 210 */ W(numpoints) W(option) W(optionvalue) W(os) W(osmajorversion) W(osminorversion) \
    /* 216 */ W(pagefontheight) W(pan) W(password) W(percentcorrect) W(percentinwindow) W(photocapture) \
    /* 222 */ W(platform) W(playthrough) W(plugin) W(poolitems) W(poolsize) W(port) \
    /* 228 */ W(portnumber) W(posttrialpause) W(pov) W(pretrialpause) W(product) W(recorddata) \
    /* 234 */ W(refreshinterval) W(refreshrate) W(releasedate) W(remainingtime) W(replace) W(required) \
    /* 240 */ W(resetinterval) W(resetrate) W(response) W(responsefontheight) W(responsemonitor) W(responsex) \
    /* 246 */ W(responsey) W(right) W(rightmargin) W(rx) W(ry) W(rz) \
    /* 252 */ W(saccadethreshold) W(scalewidth) W(screencapture) W(screencolor) W(screencolorblue) W(screencolorgreen) \
    /* 258 */ W(screencolorred) W(sdlatency) W(selected) W(selectedcaption) W(selectedcount) W(selectedindex) \
    /* 264 */ W(selectedvalue) W(selectionmode) W(selectionrate) W(showbackbutton) W(showborders) W(showmousecursor) \
    /* 270 */ W(showpagenumbers) W(showquestionnumbers) W(showscrollbars) W(showticks) W(showtooltips) W(skip) \
    /* 276 */ W(slider) W(sliderheight) W(sliderwidth) W(soundcapture) W(standarddeviation) W(startdate) \
    /* 282 */ W(starttime) W(stimulusonset) W(subcaption) W(subcaptionfontheight) W(subjectid) W(sumlatency) \
    /* 288 */ W(textbgcolor) W(textbgcolorblue) W(textbgcolorgreen) W(textbgcolorred) W(textboxheight) W(textboxwidth) \
    /* 294 */ W(textcolor) W(textcolorblue) W(textcolorgreen) W(textcolorred) W(timeout) W(timerresolution) \
    /* 300 */ W(timestamp) W(top) W(topmargin) W(totalcorrectcount) W(totalcount) W(totalerrorcount) \
    /* 306 */ W(totalinwindowcount) W(totalmaxlatency) W(totalmeanlatency) W(totalmedianlatency) W(totalminlatency) W(totalnotinwindowcount) \
    /* 312 */ W(totalnumcorrect) W(totalnuminwindow) W(totalpercentcorrect) W(totalpercentinwindow) W(totalsdlatency) W(totalsumlatency) \
    /* 318 */ W(totaltrialcount) W(totalvarlatency) W(touch) W(trialcode) W(trialcount) W(trialduration) \
    /* 324 */ W(trialscount) K(typename) W(unselectedcount) W(userid) W(variance) W(varlatency) \
    /* 330 */ W(version) W(volume) W(vposition) W(wait) W(width) W(windowcenter) \
    /* 336 */ W(windowdecthreshold) W(windowdecunit) W(windowhitduration) W(windowincthreshold) W(windowincunit) W(windowmaxcenter) \
    /* 342 */ W(windowmincenter) W(windowoffset) W(windowonset) W(windowwidth) W(x) W(y) \
    /* 348 */ W(z)

// functionNames: alphabetical.
#define VORTELAN_FUNCTION_WORDS(W, K) \
    /*   0 */ W(abort) W(abs) W(acos) W(appenditem) W(asin) W(atan) \
    /*   6 */ W(atan2) W(capitalize) W(ceil) W(chartoscancode) W(clear) W(clearitems) \
    /*  12 */ W(clearstimulusframes) W(clip) W(concat) W(constant) W(contains) W(correctcount) \
    /*  18 */ W(correctstreak) W(cos) W(cosh) W(count) W(debugbreak) W(debugtrace) \
    /*  24 */ W(deg) W(endswith) W(errorcount) W(errorstreak) W(evaluate) W(exp) \
    /*  30 */ W(floor) W(format) W(fpart) W(getitem) W(getmmx) W(getmmy) \
    /*  36 */ W(getpercentx) W(getpercenty) W(getpixelsx) W(getpixelsy) W(ifelse) W(indexof) \
    /*  42 */ W(insert) W(insertitem) W(insertstimulusframe) W(insertstimulustime) W(inwindowcount) W(inwindowstreak) \
    /*  48 */ W(ipart) W(item) W(length) W(ln) W(log) W(logn) \
    /*  54 */ W(max) W(maxlatency) W(meanlatency) W(medianlatency) W(min) W(minlatency) \
    /*  60 */ W(mod) W(noreplace) W(noreplacecorrect) W(noreplaceerror) W(noreplacenorepeat) W(notinwindowcount) \
    /*  66 */ W(notinwindowstreak) W(pause) W(percentcorrect) W(percentinwindow) W(pofz) W(pow) \
    /*  72 */ W(rad) W(rand) W(randgaussian) W(random) W(remove) W(removeitem) \
    /*  78 */ W(removestimulusframe) W(removestimulustime) W(replace) W(replaceall) W(replacenorepeat) W(reset) \
    /*  84 */ W(resetselection) W(resetstimulusframes) W(resettime) W(round) W(scancodetochar) W(sdlatency) \
    /*  90 */ W(search) W(select) W(selectedcount) W(sequence) W(setitem) W(setstimulusframe) \
    /*  96 */ W(setstimulustime) W(sin) W(sinh) W(sort) W(sqrt) W(start) \
    /* 102 */ W(startswith) W(stimulusframe) W(stimulustime) W(substring) W(sumlatency) W(tan) \
    /* 108 */ W(tanh) W(tolower) W(totalcorrectcount) W(totalcount) W(totalerrorcount) W(totalinwindowcount) \
    /* 114 */ W(totalmaxlatency) W(totalmeanlatency) W(totalmedianlatency) W(totalminlatency) W(totalnotinwindowcount) W(totalnumcorrect) \
    /* 120 */ W(totalpercentcorrect) W(totalpercentinwindow) W(totalsdlatency) W(totalsumlatency) W(totaltrialcount) W(totalvarlatency) \
    /* 126 */ W(toupper) W(trialcount) W(trim) W(trimleft) W(trimright) W(unselectedcount) \
    /* 132 */ W(varlatency) W(zofp)

// W(batch) becomes "batch,". No value is written, so the compiler numbers the enumerators from 0
// in list order, and an entry's place in the list alone fixes its id. The comma after the last
// entry is legal in an enum.
#define VORTELAN_WORD_ENUMERATOR(w) w,
// A keyword cannot name an enumerator, so ## joins an underscore to it. The lists hold three such
// entries: default at 37 and not at 107 among the attributes, and typename at 325 among the
// properties. The other two lists have none but take both parameters, so the same pair of macros
// fits each list.
#define VORTELAN_KEYWORD_ENUMERATOR(w) w##_,
// Turns an entry into +1, so a list put after a 0 becomes 0 +1 +1 and so on, which the compiler
// adds up. The word itself is dropped, so keywords need no form of their own and the counts pass
// this macro for both W and K.
#define VORTELAN_WORD_COUNT(w) +1

// The enumerators are the script words themselves, so that searching the sources for a word finds its uses.
namespace ElementType {
// Runs from batch = 0 to xid = 52. The enum is unscoped, so an id converts to int without a cast
// and can index a table; the namespace keeps equal words apart, since caption is 2 here, 25 in
// AttributeId and 19 in PropertyId. With int as the fixed underlying type, even -1 cast to Id has
// a defined value.
enum Id : int { VORTELAN_ELEMENT_TYPE_WORDS(VORTELAN_WORD_ENUMERATOR, VORTELAN_KEYWORD_ENUMERATOR) };
}
namespace AttributeId {
// Runs from allowrepeats = 0 to windowsize = 236. The list is alphabetical, so a new word would
// seldom belong at the end: one put in front of color would move color from 27 to 28 and every
// later attribute with it, and ids stored before would then mean their neighbours.
enum Id : int { VORTELAN_ATTRIBUTE_WORDS(VORTELAN_WORD_ENUMERATOR, VORTELAN_KEYWORD_ENUMERATOR) };
}
namespace PropertyId {
// Runs from altlatency = 0 to z = 348. Properties that a script defines have no enumerator; they
// share customPropertyId, 349, so the id does not tell one from another. Property.cpp compares
// plain int ids with these enumerators, for instance fullpath = 78 and password = 218, to pick the
// values it treats specially.
enum Id : int { VORTELAN_PROPERTY_WORDS(VORTELAN_WORD_ENUMERATOR, VORTELAN_KEYWORD_ENUMERATOR) };
}
namespace FunctionId {
// Runs from abort = 0 to zofp = 133. Several enumerators, such as abs, floor, log and sin, are
// also names of C library functions; placed directly in vortelan they would hide those functions
// from unqualified calls.
enum Id : int { VORTELAN_FUNCTION_WORDS(VORTELAN_WORD_ENUMERATOR, VORTELAN_KEYWORD_ENUMERATOR) };
}

// One more than the last id: xid is 52, so the count is 53. Macros are expanded where they are
// used, so the enums and counts have to stand above the #undef lines that follow.
constexpr int elementTypeNameCount = 0 VORTELAN_ELEMENT_TYPE_WORDS(VORTELAN_WORD_COUNT, VORTELAN_WORD_COUNT);
constexpr int attributeNameCount = 0 VORTELAN_ATTRIBUTE_WORDS(VORTELAN_WORD_COUNT, VORTELAN_WORD_COUNT);
// Every property that a script defines itself (members of expressions, values and parameters) has this id;
// an eye-tracker plug-in's properties count on from it.
constexpr int customPropertyId = 0 VORTELAN_PROPERTY_WORDS(VORTELAN_WORD_COUNT, VORTELAN_WORD_COUNT);
// Ids 0 to 348 are the words and 349 is the empty name. An id that a plug-in counts on from there,
// such as 350, is already past the table, so an id must be checked against this count before it is
// used as an index; Property::builtInName does so.
constexpr int propertyNameCount = customPropertyId + 1;
constexpr int functionNameCount = 0 VORTELAN_FUNCTION_WORDS(VORTELAN_WORD_COUNT, VORTELAN_WORD_COUNT);

#undef VORTELAN_WORD_ENUMERATOR
#undef VORTELAN_KEYWORD_ENUMERATOR
#undef VORTELAN_WORD_COUNT

// Stops the build when a word is added to or removed from a list, as 237 would become 238 or 236.
// Only sizes are compared: two words that trade places keep the count and pass, although both ids
// change, so the order rests on whoever edits the lists.
static_assert(elementTypeNameCount == 53 && attributeNameCount == 237 && customPropertyId == 349
                  && propertyNameCount == 350 && functionNameCount == 134,
              "stored ids depend on the sizes of the vocabularies");

// Counts of the value tables. Where a search covers fewer entries than the table holds, the search count is
// its own constant.
constexpr int dataColumnNameCount = 28;
// These counts are plain literals that no list derives. Apart from selectionModeSearchCount, each
// is the bound of at least one array declared below, so count and table must change together.
// Valid ids run from 0 to the count less one, here 0 to 3.
constexpr int monkeyModeNameCount = 4;
constexpr int animationTypeNameCount = 3;
constexpr int selectionModeNameCount = 18;
// A search given 17 looks at ids 0 to 16, so the last entry, id 17, cannot be its answer, while
// code that walks the table with the full count of 18 still meets it. This holds only as long as
// that entry stays last.
constexpr int selectionModeSearchCount = 17; // "selector" names selection by a list element and is never matched
constexpr int selectionOrderNameCount = 2;
constexpr int horizontalAlignmentNameCount = 3;
constexpr int verticalAlignmentNameCount = 3;
constexpr int speechSignalNameCount = 6;
constexpr int orientationNameCount = 3;
constexpr int comparisonNameCount = 6;
constexpr int responseInterruptNameCount = 5;
constexpr int latencyDistributionNameCount = 5;
constexpr int dataFormatNameCount = 4;
constexpr int responseModeNameCount = 7;
constexpr int portRegisterNameCount = 3;
constexpr int booleanNameCount = 2;
constexpr int clockModeNameCount = 3;
constexpr int shapeNameCount = 3;
constexpr int latencyMetricNameCount = 4;
constexpr int unitNameCount = 6;
constexpr int selectionRateNameCount = 4;
constexpr int groupAssignmentNameCount = 3;
constexpr int expressionConstantNameCount = 15;
constexpr int mouseEventNameCount = 21;
constexpr int inputDeviceNameCount = 22;
constexpr int dataStreamNameCount = 2;
constexpr int modifierKeyNameCount = 4;
constexpr int xidProductNameCount = 4;
constexpr int dropPositionNameCount = 6;
constexpr int joystickInputNameCount = 66;
constexpr int colorNameCount = 148;
// Bounds three parallel arrays. One id found in inputMaskNames also picks the pattern and the
// keyboard kind of that mask, so a new entry has to go in at the same index in all three.
constexpr int inputMaskNameCount = 19;
constexpr int keyboardKindNameCount = 11;
constexpr int gazeColumnNameCount = 39;

// A const at namespace scope is private to its source file unless it is declared extern. The bound
// is part of the type, so a definition of another size does not compile; one with the right bound
// but too few initializers does compile and ends in null pointers. This table breaks alphabetical
// order at vortelan, id 19, so findKeyword does not suit it.
extern const char* const elementTypeNames[elementTypeNameCount];
extern const char* const attributeNames[attributeNameCount];
// The empty name at 349 stands after z and breaks the alphabetical order that findKeyword relies
// on, so a search of the built-in words has to stop at customPropertyId entries. Code that walks
// every slot, as Property::builtInName does, uses propertyNameCount.
extern const char* const propertyNames[propertyNameCount];
// The same word can have another id as a property: correctcount is 17 here and 29 in
// propertyNames. An id therefore means nothing without its vocabulary.
extern const char* const functionNames[functionNameCount];

// Alphabetical, searched with findKeyword over the whole table unless noted.
extern const char* const dataColumnNames[dataColumnNameCount];
extern const char* const animationTypeNames[animationTypeNameCount];
extern const char* const selectionModeNames[selectionModeNameCount]; // search over selectionModeSearchCount
extern const char* const selectionOrderNames[selectionOrderNameCount];
extern const char* const horizontalAlignmentNames[horizontalAlignmentNameCount];
extern const char* const verticalAlignmentNames[verticalAlignmentNameCount];
extern const char* const speechSignalNames[speechSignalNameCount];
extern const char* const orientationNames[orientationNameCount];
extern const char* const comparisonNames[comparisonNameCount];
// Its order follows comparisonNames and not the alphabet, so it is read by an id from 0 to 5 found
// there and is not searched itself.
extern const char* const comparisonOperators[comparisonNameCount]; // parallel to comparisonNames
extern const char* const responseInterruptNames[responseInterruptNameCount];
extern const char* const latencyDistributionNames[latencyDistributionNameCount];
extern const char* const dataFormatNames[dataFormatNameCount];
extern const char* const responseModeNames[responseModeNameCount];
extern const char* const portRegisterNames[portRegisterNameCount];
extern const char* const booleanNames[booleanNameCount];
extern const char* const clockModeNames[clockModeNameCount];
extern const char* const shapeNames[shapeNameCount];
extern const char* const latencyMetricNames[latencyMetricNameCount];
extern const char* const unitNames[unitNameCount];
extern const char* const selectionRateNames[selectionRateNameCount];
extern const char* const groupAssignmentNames[groupAssignmentNameCount];
extern const char* const inputDeviceNames[inputDeviceNameCount]; // the id is the device kind of an input device
extern const char* const modifierKeyNames[modifierKeyNameCount];
extern const char* const dropPositionNames[dropPositionNameCount];
// A name's position, 0 to 65, is itself the code, so the alphabetical order fixes the codes too
// and a moved entry would stand for another input.
extern const char* const joystickInputNames[joystickInputNameCount]; // the id is the joystick input code
extern const char* const colorNames[colorNameCount];
// The top byte is alpha, followed by red, green and blue, so opaque pure red is written
// 0xFFFF0000. An opaque value is larger than a signed 32-bit integer can hold, hence quint32.
extern const quint32 colorValues[colorNameCount]; // packed ARGB, parallel to colorNames
extern const char* const inputMaskNames[inputMaskNameCount];
// QRegExp has no lazy quantifiers such as *? and matches greedily or minimally as a whole, so a
// pattern written for QRegularExpression may not mean the same here.
extern const char* const inputMaskPatterns[inputMaskNameCount];     // QRegExp syntax, case-sensitive
// Two lookups follow each other: the mask's id gives a number here, and that number, 0 to 10,
// gives the name in keyboardKindNames. Moving an entry of keyboardKindNames therefore means
// changing these numbers as well.
extern const int inputMaskKeyboardKinds[inputMaskNameCount];        // ids into keyboardKindNames

// In id order, searched with findKeywordLinear.
extern const char* const monkeyModeNames[monkeyModeNameCount];
// With dragdrop last, the whole table is not alphabetical and a search by order could miss words.
// Moving it to its alphabetical place would shift the ids of the events behind it.
extern const char* const mouseEventNames[mouseEventNameCount]; // ids 0-19 alphabetical, "dragdrop" appended as 20
extern const char* const xidProductNames[xidProductNameCount];
// The codes are character values, not small numbers: '0', '1' and '2' are 48, 49 and 50, and 'S'
// is 83. Id 3 from xidProductNames therefore gives 83.
extern const qint32 xidProductCodes[xidProductNameCount]; // the product id characters '0', '1', '2' and 'S'

// In their own order and never searched: the editor offers them as they stand.
extern const char* const expressionConstantNames[expressionConstantNameCount];
extern const char* const dataStreamNames[dataStreamNameCount];
extern const char* const keyboardKindNames[keyboardKindNameCount];
extern const char* const gazeColumnNames[gazeColumnNameCount];

// The id of word among the first count entries of an alphabetical table, or -1. The word is lower-cased but not
// trimmed; a word that does not begin with a letter a-z is never found. Allocates only the lower-cased copy.
int findKeyword(const QString& word, const char* const* table, int count);
// An array passed here decays to a pointer, so count is the only limit, and a count larger than
// the table reads past its end. Looking up Color among the attribute names gives 27, since the
// word is lower-cased first; with a space in front it gives -1, since it no longer begins with a
// letter.
int findKeyword(const QString& word, const QString* table, int count);

// The same answer for the tables kept in id order, compared entry by entry.
int findKeywordLinear(const QString& word, const char* const* table, int count);
// Needs no order, at the price of count comparisons for a word that is not there. Among the mouse
// events, DragDrop gives 20 with the full count of 21, and -1 with a count of 20.
int findKeywordLinear(const QString& word, const QString* table, int count);

} // namespace vortelan
