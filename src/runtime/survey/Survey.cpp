/*
 * Runs a survey as a block of pages and saves one record per run. The run loop takes pages from
 * nextTrial, which numbers them and appends them to the page history; when a page is left with the
 * back button, doPageHistory replays that history until its end is reached and the block's own
 * sequence resumes. validate opens the data file before a run, prepare builds the columns, and
 * writeSurveyData must come before endBlock, which ends the pages and clears the prepared state.
 * Settings the survey was not given, often marked by -1, fall back to the data element or to a
 * more general font.
 */
#include "runtime/survey/Survey.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/data/DataFile.h"
#include "runtime/data/DataManager.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/VTFont.h"
#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/VTSet.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/NavigationButton.h"

#include <QFileInfo>
#include <QUrl>

namespace vortelan {
namespace survey {

namespace {

const QString kSource = QStringLiteral("survey\\Survey");

// Null without a running script or without a default data manager, so callers test the result
// before use.
DataManager* dataElement()
{
    const Script* script = currentScript;
    return script ? script->_defaultDataManager : nullptr;
}

// Reads the colour through script->screenColor, so the caller must set that pointer before
// calling. Without a display, script or colour nothing is painted.
void fillMonitorZero()
{
    const Script* script = currentScript;
    GraphicsBase* display = currentGraphics;
    if (display && script && script->screenColor)
        display->fillScreen(*script->screenColor, 0);
}

// The text members that a property reads and writes as they are.
QString* textMember(Survey& survey, int propertyId)
{
    // getProperty and setProperty both go through this table, so a text property added here
    // becomes readable and writable at once. Null tells them to try their other cases.
    switch (propertyId) {
    case PropertyId::backlabel:
        return &survey.backLabelValue;
    case PropertyId::nextlabel:
        return &survey.nextLabelValue;
    case PropertyId::finishlabel:
        return &survey.finishLabelValue;
    case PropertyId::password:
        return &survey.password;
    case PropertyId::userid:
        return &survey.userId;
    default:
        return nullptr;
    }
}

} // namespace

// leftMargin, rightMargin, topMargin and itemSpacing dereference their expressions without a test,
// so all four must exist from construction on. registerProperties is called here because the Block
// constructor cannot reach the override of a derived class.
Survey::Survey(const QString& name, const QString& label) : Block(name, label, ElementType::survey)
{
    leftMarginExpression = new Expression(this, 10.0, VTExtent::Pct);
    rightMarginExpression = new Expression(this, 10.0, VTExtent::Pct);
    topMarginExpression = new Expression(this, 8.0, VTExtent::Pct);
    itemSpacingExpression = new Expression(this, 5.0, VTExtent::Pct);
    Survey::registerProperties();
}

// Expressions belong to the Script; the page font and the data file are the survey's.
Survey::~Survey()
{
    delete pageFontValue;
    // The script's list holds the same pointer, so the entry goes before the file is deleted;
    // otherwise the list would keep a dangling pointer.
    if (Script* script = currentScript)
        script->surveyDataFiles.removeAll(dataFile);
    delete dataFile;
}

// ---- Effective settings --------------------------------------------------------------------------

VTFontBase* Survey::responseFont() const
{
    // The order of the list is the precedence, from the most specific font to the block's general
    // one. The other font methods use the same chain with fewer or different first entries, so a
    // page font also reaches items and responses that have no font of their own.
    return firstFont({responseFontValue, itemFontValue, pageFontValue, font});
}

VTFontBase* Survey::itemFont() const
{
    return firstFont({itemFontValue, pageFontValue, font});
}

VTFontBase* Survey::pageFont() const
{
    return firstFont({pageFontValue, font});
}

// Takes the item font as its first fallback and never the response font.
VTFontBase* Survey::subcaptionFont() const
{
    return firstFont({subcaptionFontValue, itemFontValue, pageFontValue, font});
}

// The flag given to evaluatePixels is false for the horizontal distances and true for the vertical
// ones, topMargin and itemSpacing.
int Survey::leftMargin()
{
    return leftMarginExpression->evaluatePixels(monitor, false);
}

int Survey::rightMargin()
{
    return rightMarginExpression->evaluatePixels(monitor, false);
}

int Survey::topMargin()
{
    return topMarginExpression->evaluatePixels(monitor, true);
}

int Survey::itemSpacing()
{
    return itemSpacingExpression->evaluatePixels(monitor, true);
}

// The survey's own setting wins, even when it is 0; only -1 passes the question on to the data
// element, and without one the answer is false. openSurveyDataFile picks the key by the same test,
// so flag and key come from the same source.
bool Survey::isEncrypted() const
{
    if (encrypt != -1)
        return encrypt == 1;
    const DataManager* data = dataElement();
    return data && data->encrypt == 1;
}

SurveyDefaults Survey::pageDefaults()
{
    SurveyDefaults inherited;
    // Assigns only the SurveySettingValues part of the survey, so a setting added to that base
    // reaches the pages without a change here.
    static_cast<SurveySettingValues&>(inherited) = *this;
    inherited.inSurvey = true;
    inherited.pageFont = pageFontValue;
    inherited.currentPageNumber = _currentPageNumber;
    // The counter is passed by address, so questions counted through it carry on across pages,
    // while the page number above is a copy taken at this call.
    inherited.questionCounter = &currentQuestionNumber;
    return inherited;
}

// ---- Running -------------------------------------------------------------------------------------

bool Survey::run(int, int)
{
    return runPages();
}

// Needs a current page. The caller passes the text of the check and its own line, so that the
// report points to the place the page was run from and not to this helper.
bool Survey::runPage(const char* check, int line)
{
    if (_currentPage->run(0, _currentPageNumber))
        return true;
    reportAssertion(QStringLiteral("%1 failed").arg(QLatin1String(check)), line, kSource);
    return false;
}

bool Survey::runPages()
{
    Script* script = currentScript;
    if (!script)
        return reportAssertion(QStringLiteral("currentScript failed"), __LINE__, kSource);

    // Set before the skip check, so a skipped survey has a start time too.
    startTime = scriptClock();
    script->currentBlock = this;
    script->abortFlags.blockQuit = false;
    if (checkSkip())
        return true;

    script->abortFlags.abort = false;
    script->abortFlags.skip = false;
    script->abortFlags.experimentQuit = false;
    script->abortFlags.blockQuit = false;
    // The pointer is switched to the survey's colour first, because fillMonitorZero paints
    // whatever it points to.
    script->screenColor = &screenColor;
    fillMonitorZero();

    fireEvent(AttributeId::onblockbegin);
    // An abort raised by the begin event leaves before anything is prepared, so no record is
    // written. An abort during the pages only ends the loops, and the record is still written
    // below.
    if (isAborted())
        return true;

    bool result = true;
    // A failed preparation makes the run return false but does not stop the pages from being
    // shown.
    if (!prepare()) {
        reportAssertion(QStringLiteral("prepare() failed"), __LINE__, kSource);
        result = false;
    }
    showBackgroundStimuli();

    _currentPage = nullptr;
    _currentPageNumber = 0;
    // Positions count from 1, hence the <= in the loop: with two event sets the loop runs for 1
    // and 2.
    listPosition = 1;
    bool aborted = false;
    while (!aborted && listPosition <= eventSets.size()) {
        while (true) {
            // nextTrial continues from _currentPage, which after a walk through the history is the
            // page the participant ended on. Null ends this event set, whether its pages are used
            // up or it picked something other than a page.
            _currentPage = dynamic_cast<SurveyPage*>(nextTrial(_currentPage));
            if (!_currentPage)
                break;
            if (isAborted()) {
                aborted = true;
                break;
            }
            if (_currentPage->checkSkip()) {
                // nextTrial has already counted the page and put it in the history. Both are
                // undone, so that a skipped page takes no number and cannot be reached by going
                // back.
                if (!_pageHistory.isEmpty())
                    _pageHistory.removeLast();
                --_currentPageNumber;
                continue;
            }
            _currentPage->listPosition = int(listPosition);
            _currentPage->positionInParent = std::int32_t(listPosition);
            lastTrial = _currentPage;
            if (!runPage("_currentPage->run(0, _currentPageNumber)", __LINE__))
                result = false;
            // The page just run is the last history entry, so size - 1 is its index and the
            // cursor. When doPageHistory returns, the participant has gone forward past the end of
            // the history or the run was aborted, and the loop asks the block for the next page.
            if (_currentPage->responseRecord.code == SurveyBack
                && !doPageHistory(_pageHistory, int(_pageHistory.size()) - 1, true)) {
                reportAssertion(QStringLiteral("doPageHistory(_pageHistory, _pageHistory.size() - 1, true) failed"),
                                __LINE__, kSource);
                result = false;
            }
        }
        ++listPosition;
    }

    // Written while the survey is still prepared, since endBlock ends the member pages.
    writeSurveyData();
    endBlock();
    _currentPage = nullptr;
    // The script must not keep pointing to this survey's colour; the monitor is then repainted in
    // the default colour, if there is one.
    script->screenColor = script->defaults ? &script->defaults->screenColor : nullptr;
    fillMonitorZero();
    script->currentBlock = nullptr;
    return result;
}

// Besides choosing, this counts the page and records it in the history, so each call that returns
// a page must be matched by a run or undone, as the run loop does for a skipped page. Anything but
// a survey page is reported and answered with null.
Trial* Survey::nextTrial(Trial* current)
{
    Trial* next = Block::nextTrial(current);
    if (!next)
        return nullptr;
    if (auto* page = dynamic_cast<SurveyPage*>(next)) {
        ++_currentPageNumber;
        _pageHistory.append(page);
        return page;
    }
    postExecutionError(QStringLiteral("Error running trial '%1'. A trial can not be run from within a survey.")
                           .arg(next->name()));
    return nullptr;
}

// Moves one step from cursor, runs the page there and calls itself with that page as the new
// cursor, until a step leaves the history or the run is aborted. With history A, B, C and back
// pressed on C, cursor is 2 and index 1, so B runs; next on B then looks at index 2, which is C
// again or, if C was dropped, the end of the list.
bool Survey::doPageHistory(QList<SurveyPage*>& history, int cursor, bool back)
{
    const int index = back ? cursor - 1 : cursor + 1;
    if (index < 0 || index >= history.size())
        return true;
    _currentPage = history.at(index);

    if (back) {
        // The counter holds the last number used: a page whose first question is 4 sets it to 3,
        // so that the question is numbered 4 again.
        currentQuestionNumber = _currentPage->firstQuestionNumber - 1;
        bool selected = false;
        if (!backUp(&selected))
            return false;
        --_currentPageNumber;
        // With three entries and index 1, size equals index + 2, so the page just left is the
        // newest one. If backUp sets selected it is dropped here, because nextTrial will append a
        // page again on the way forward; otherwise it stays and is replayed from the history.
        // Older entries are never removed.
        if (selected && history.size() == index + 2)
            history.removeLast();
    } else {
        ++_currentPageNumber;
        // A page replayed forward does not pass through nextTrial, so the page number, the
        // script's trial number and the trial count are advanced here.
        if (Script* script = currentScript)
            ++script->trialNumber;
        trialCount = _currentPageNumber;
    }

    bool result = runPage("_currentPage->run(0, _currentPageNumber)", __LINE__);
    // True stops the walk without an error; the run loop finds the abort itself after its next
    // call of nextTrial.
    if (isAborted())
        return true;
    // How this page was left decides the direction of the next step. A failure deeper in the walk
    // is reported at each level and passed up to the run loop.
    const bool wentBack = _currentPage->responseRecord.code == SurveyBack;
    if (!doPageHistory(history, index, wentBack)) {
        reportAssertion(wentBack ? QStringLiteral("doPageHistory(history, cursor, true) failed")
                                 : QStringLiteral("doPageHistory(history, cursor, false) failed"),
                        __LINE__, kSource);
        result = false;
    }
    return result;
}

// Repeated calls do nothing until endBlock clears the flag.
bool Survey::prepare()
{
    if (prepared)
        return true;
    const bool result = Block::prepare();
    buildDataColumns();
    _pageHistory.clear();
    // Set even when Block::prepare failed, so that endBlock does not return early and still cleans
    // up.
    prepared = true;
    return result;
}

void Survey::endBlock()
{
    // Guards against a second end, or an end without a preparation.
    if (!prepared)
        return;
    Block::endBlock();
    for (SurveyPage* page : qAsConst(memberPages))
        page->endTrial();
    // Question numbers start afresh in the next run. The page number is reset by runPages instead.
    currentQuestionNumber = 0;
    prepared = false;
}

// Returns a reference, so the case without a page needs emptyText rather than a temporary string.
const QString& Survey::responseText()
{
    return _currentPage ? _currentPage->responseText() : emptyText();
}

bool Survey::addElement(Element* element)
{
    auto* page = dynamic_cast<SurveyPage*>(element);
    if (!page)
        return false;
    // A page named several times is listed once here, so it gets its columns and its endTrial
    // once, while the block is still told of each mention.
    if (!memberPages.contains(page))
        memberPages.append(page);
    return Block::addElement(element);
}

// ---- The survey data file ------------------------------------------------------------------------

bool Survey::openSurveyDataFile()
{
    // The file object itself marks the work as done, so a second call neither parses /file again
    // nor registers a second file with the script.
    if (dataFile)
        return true;
    Script* script = currentScript;
    DataManager* data = dataElement();
    const bool encrypted = isEncrypted();
    const bool legacy = script && isLegacyFormatFile(script->scriptPath);
    // Two choices give four suffixes: a legacy script writes dat or, encrypted, vrt; other scripts
    // write vtdat or vtdatc.
    const QString extension = legacy ? (encrypted ? QStringLiteral("vrt") : QStringLiteral("dat"))
                                     : (encrypted ? QStringLiteral("vtdatc") : QStringLiteral("vtdat"));
    const QString ownBaseName = name() + QStringLiteral("_survey");

    // A web script writes its survey data only inside its own site, as its main data.
    if (!fileSetting.isEmpty() && DataStream::isRefusedWebLocation(fileSetting)) {
        // The error is reported against the current attribute, so it is set to file for the
        // message and restored after it. The cleared setting then takes the default name below.
        const QString kept = currentAttribute;
        currentAttribute = QStringLiteral("file");
        scriptErrorArg(DataStream::refusedWebLocationText(fileSetting), shownLocation(fileSetting));
        currentAttribute = kept;
        fileSetting.clear();
    }
    // Remembered before the default is filled in, because fileSetting is never empty after this
    // block. A survey called mood without /file gets the base name mood_survey and the setting
    // mood_survey.vtdat.
    const bool named = !fileSetting.isEmpty();
    if (!named) {
        fileBaseName = ownBaseName;
        fileSetting = fileBaseName + QLatin1Char('.') + extension;
    }

    bool full = false;
    const LocationType type = locationType(fileSetting, &full);
    int kind = DataFileBase::Local;
    if (full && hasFileName(fileSetting)) {
        fileLocation = fileSetting;
        // The cast relies on LocationType and the kinds of DataFileBase sharing their values; kind
        // keeps the value Local for a setting that is not a full location.
        kind = int(type);
        if (type == LocationType::MailTo || type == LocationType::Http || type == LocationType::Https)
            fileBaseName = ownBaseName;
        else
            baseNameOf(fileSetting, fileBaseName);
    } else if (full) {
        fileBaseName = ownBaseName;
        fileLocation = fileSetting;
        kind = int(type);
        // A full location without a file name stays as it is, except for https, where the survey's
        // file name is joined to it after a separator.
        if (type == LocationType::Https) {
            QString joined = fileLocation;
            appendPathSeparator(joined);
            fileLocation = joined + fileBaseName + QLatin1Char('.') + extension;
        }
    } else {
        if (data && data->dataFile && !data->dataFilePath().isEmpty())
            fileLocation = data->dataFilePath();
        else if (script)
            fileLocation = script->scriptPath;
        // The survey's own file name is the last part of /file without its suffix; the folders
        // of a relative /file are not followed.
        QString part = fileSetting;
        // Both kinds of slash are accepted, so data\mood.vtdat and data/mood.vtdat both give the
        // part mood.vtdat and then the base name mood. Another suffix is dropped as well:
        // mood.v1.csv becomes mood.v1.
        part.replace(QLatin1Char('\\'), QLatin1Char('/'));
        part = part.mid(part.lastIndexOf(QLatin1Char('/')) + 1);
        const QString dotExtension = QLatin1Char('.') + extension;
        if (part.endsWith(dotExtension, Qt::CaseInsensitive))
            part.chop(dotExtension.size());
        else if (!QFileInfo(part).suffix().isEmpty())
            part = QFileInfo(part).completeBaseName();
        fileBaseName = part;
        // At a web location the address is where the data go: a file the survey names goes beside
        // the main data file, under its own name, and never into the main data file's upload.
        const LocationType reference = locationType(fileLocation);
        if (named && !part.isEmpty() && (reference == LocationType::Http || reference == LocationType::Https)) {
            // Everything after the last slash of the main location is replaced by the survey's
            // file name, percent-encoded because a name may hold characters that are not allowed
            // in a URL.
            const QString url = withSlashes(fileLocation);
            fileLocation = url.left(url.lastIndexOf(QLatin1Char('/')) + 1)
                + QString::fromLatin1(QUrl::toPercentEncoding(part)) + QLatin1Char('.') + extension;
        }
    }

    QString key;
    // A survey with its own /encrypt uses its own key, even an empty one. Otherwise the data
    // element decides, with defaultPassword standing in for its key when it writes to a web
    // service.
    if (encrypt != -1)
        key = encryptionKey;
    else if (data && data->isWebServiceLocation())
        key = defaultPassword();
    else if (data)
        key = data->encryptionKey;
    const bool separate = separateFiles != -1 ? separateFiles == 1 : (data && data->separateFiles == 1);

    dataFile = new DataFile(this, encrypted, key, separate, false);
    if (script)
        script->surveyDataFiles.append(dataFile);
    // Beside a script whose folder cannot be written the survey's records go where the main data
    // file's go: into a copy in the user's data folder when the run saves them. Only a location the
    // script named must be writable before the run.
    if (!dataFile->open(kind, fileLocation, fileBaseName)
        && (named || dataFile->locationKind() != DataFileBase::Local || dataFile->path().isEmpty())) {
        DataStream::reportUnableToAccess(*this, *dataFile, shownLocation(fileLocation));
        return false;
    }

    // Only two local files are compared. Both the paths and the folder with base name must match,
    // and a clash is a build error, as the two kinds of record would otherwise land in one file.
    const DataFile* main = data ? data->dataFile : nullptr;
    if (main && main->locationKind() == DataFileBase::Local && dataFile->locationKind() == DataFileBase::Local) {
        const QString surveyBase = QFileInfo(dataFile->path()).absolutePath() + QLatin1Char('/') + dataFile->baseName();
        const QString mainBase = QFileInfo(main->path()).absolutePath() + QLatin1Char('/') + main->baseName();
        if (QFileInfo(main->path()) == QFileInfo(dataFile->path()) && surveyBase == mainBase) {
            scriptErrorArgs(QStringLiteral("The survey data file name '%1.%2' conflicts with the master data file name."),
                            surveyBase, extension);
            return false;
        }
    }
    return true;
}

// Runs at each preparation, so the values of the fixed columns are those the script holds at that
// moment. Without a script the first four are empty but keep their place in the row.
void Survey::buildDataColumns()
{
    const Script* script = currentScript;
    fixedColumns.clear();
    fixedColumns.append({QStringLiteral("date"), script ? script->startDate : QString()});
    fixedColumns.append({QStringLiteral("time"), script ? script->startTime : QString()});
    fixedColumns.append({QStringLiteral("group"), script ? script->groupId : QString()});
    fixedColumns.append({QStringLiteral("subject"), script ? script->subjectId : QString()});
    fixedColumns.append({QStringLiteral("build"), QString::fromLatin1(RuntimeHost::version)});
    for (SurveyPage* page : qAsConst(memberPages))
        page->buildColumns();
}

void Survey::writeSurveyData()
{
    DataManager* data = dataElement();
    // No record without a data element that is enabled, or when the data file was never created.
    if (!data || !data->isEnabled() || !dataFile)
        return;
    // Lives until the end of the method, so it covers both the building of the rows and the save.
    DataWritingScope writing;

    QString header;
    for (const SurveyColumn& column : qAsConst(fixedColumns))
        header += column.name + QLatin1Char('\t');
    QList<SurveyPage*> written;
    for (SurveyPage* page : qAsConst(memberPages))
        header += page->columnHeader(written);
    header += QStringLiteral("\r\n");

    // The file decides at its first record whether the row is due.
    if (data->labels)
        dataFile->append(header, false);
    QString line;
    for (const SurveyColumn& column : qAsConst(fixedColumns))
        line += cleanDataValue(column.value) + QLatin1Char('\t');
    // The list is handed from page to page in both passes. It is emptied so that the values start
    // from the same state as the header, which keeps each value under its own column name.
    written.clear();
    for (SurveyPage* page : qAsConst(memberPages))
        line += page->columnValues(written);
    line += QStringLiteral("\r\n");
    // A write that the file refuses is said by the file, which keeps the record for its local copy:
    // the run goes on, as after a trial's record.
    dataFile->append(line, true);
    dataFile->save();
}

// ---- Attributes ----------------------------------------------------------------------------------

int Survey::parseAttribute(AttributeSetting& setting)
{
    // Settings shared with the pages are tried first. Any result but kNotASetting is final, errors
    // included, so a shared attribute never reaches the switch.
    const int shared = parseSetting(*this, setting, monitor);
    if (shared != kNotASetting)
        return shared;
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::pages: {
        Script* script = currentScript;
        // The event sets are sized from a count of the entries before parseEventList fills them.
        // Without a script there is no trial lookup, and -1 is returned.
        if (!script || !resizeEventSets(eventSets, countEvents(value, setting.id)))
            return -1;
        return parseEventList(this, eventSets, value, script->trialLookup);
    }
    case AttributeId::file: {
        const int end = parseQuotedString(value, fileSetting);
        // As a data element's /file: blanks around the name are no part of it.
        fileSetting = fileSetting.trimmed();
        return end;
    }
    case AttributeId::password:
        return parseQuotedString(value, password);
    case AttributeId::userid:
        return parseQuotedString(value, userId);
    case AttributeId::encrypt:
        return parseEncrypt(value, encrypt, encryptionKey);
    case AttributeId::pagefontstyle:
        return parseFontStyle(value, monitor, pageFontValue);
    case AttributeId::orientation: {
        const int end = readKeywordSetting(value, 0, orientationNames, orientationNameCount, orientation);
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::separatefiles: {
        bool flag = false;
        const int result = parseBoolean(value, flag);
        // Given, the setting is 0 or 1, so -1 keeps meaning that the data element decides.
        separateFiles = flag ? 1 : 0;
        return result;
    }
    case AttributeId::correcttarget:
        // Goes straight to Element and so passes over the block's own handling of this attribute.
        return Element::parseAttribute(setting);
    default:
        return Block::parseAttribute(setting);
    }
}

void Survey::validate()
{
    // Empty /pages entries are reported as the block reports empty /trials entries.
    Block::validate();
    if (openSurveyDataFile()) {
        // The account of the survey's upload is the data element's /userid: a missing one is said there.
        DataManager* data = dataElement();
        // The message must appear under the element that holds the /userid, with that attribute as
        // the current one; the survey stands in when there is no data element. The previous
        // attribute is put back afterwards.
        Element& owner = data ? static_cast<Element&>(*data) : static_cast<Element&>(*this);
        const QString kept = owner.currentAttribute;
        owner.currentAttribute = QStringLiteral("userid");
        DataStream::checkUploadAccount(owner, dataFile);
        owner.currentAttribute = kept;
    }
}

// ---- Properties ----------------------------------------------------------------------------------

void Survey::registerProperties()
{
    // Each id registered in this method is answered by Survey::getProperty, directly or through
    // textMember. A new id needs a case there, or it falls through to the block.
    for (int id : {PropertyId::currentpagenumber, PropertyId::currentquestionnumber, PropertyId::encrypt,
                   PropertyId::encryptionkey, PropertyId::file, PropertyId::filename, PropertyId::fullpath})
        registerProperty(id, true, -1, -1);
    for (int id : {PropertyId::backlabel, PropertyId::nextlabel, PropertyId::finishlabel, PropertyId::fontheight,
                   PropertyId::itemfontheight, PropertyId::pagefontheight, PropertyId::responsefontheight,
                   PropertyId::itemspacing, PropertyId::leftmargin, PropertyId::rightmargin, PropertyId::topmargin,
                   PropertyId::navigationbuttonwidth, PropertyId::navigationbuttonheight, PropertyId::showbackbutton,
                   PropertyId::showquestionnumbers, PropertyId::showpagenumbers, PropertyId::password,
                   PropertyId::userid})
        registerProperty(id, false, -1, -1);
}

// Returns a reference to the pointer, so that writeFontHeight can put a new font into the survey's
// own slot. An id without a case means the block's general font.
VTFont*& Survey::fontSlot(int propertyId)
{
    switch (propertyId) {
    case PropertyId::itemfontheight:
        return itemFontValue;
    case PropertyId::pagefontheight:
        return pageFontValue;
    case PropertyId::responsefontheight:
        return responseFontValue;
    default:
        return font;
    }
}

// Must cover the same ids as fontSlot: the slot is where a written height goes, while this is the
// font in force, which may come from a more general setting.
VTFontBase* Survey::effectiveFont(int propertyId) const
{
    switch (propertyId) {
    case PropertyId::itemfontheight:
        return itemFont();
    case PropertyId::pagefontheight:
        return pageFont();
    case PropertyId::responsefontheight:
        return responseFont();
    default:
        return firstFont({font});
    }
}

bool Survey::getProperty(const Property& property, ExpressionValue& out)
{
    const int id = property.id();
    if (QString* text = textMember(*this, id)) {
        // The password and user id are returned as plain strings, the button labels as quoted
        // ones.
        if (id == PropertyId::password || id == PropertyId::userid)
            out.setString(*text);
        else
            out.setQuotedString(*text);
        return true;
    }
    switch (id) {
    case PropertyId::currentpagenumber:
        out.setInt(_currentPageNumber);
        return true;
    case PropertyId::currentquestionnumber:
        out.setInt(currentQuestionNumber);
        return true;
    case PropertyId::fontheight:
    case PropertyId::itemfontheight:
    case PropertyId::pagefontheight:
    case PropertyId::responsefontheight:
        return readFontHeight(effectiveFont(id), out);
    case PropertyId::itemspacing:
        // The distances are returned as evaluated pixels, not in the unit they were set in.
        out.setInt(itemSpacing());
        return true;
    case PropertyId::leftmargin:
        out.setInt(leftMargin());
        return true;
    case PropertyId::rightmargin:
        out.setInt(rightMargin());
        return true;
    case PropertyId::topmargin:
        out.setInt(topMargin());
        return true;
    case PropertyId::navigationbuttonwidth:
        return readSettingOrZero(navigationButtonWidthExpression, out);
    case PropertyId::navigationbuttonheight:
        return readSettingOrZero(navigationButtonHeightExpression, out);
    case PropertyId::showbackbutton:
        out.setBool(showBackButton == 1);
        return true;
    case PropertyId::showquestionnumbers:
        out.setBool(showQuestionNumbers == 1);
        return true;
    case PropertyId::showpagenumbers:
        // Tested against 0 where the two flags above are tested against 1, so a value of -1 reads
        // as true here and as false there.
        out.setBool(showPageNumbers != 0);
        return true;
    case PropertyId::encrypt:
        out.setBool(isEncrypted());
        return true;
    case PropertyId::encryptionkey:
        out.setString(encryptionKey);
        return true;
    case PropertyId::file:
        out.setString(fileSetting);
        return true;
    case PropertyId::filename:
        out.setString(fileBaseName);
        return true;
    case PropertyId::fullpath:
        out.setString(dataFile ? dataFile->path() : QString());
        return true;
    default:
        return Block::getProperty(property, out);
    }
}

bool Survey::setProperty(const Property& property, const ExpressionValue& value)
{
    const int id = property.id();
    // An empty optional means the id is no shared setting. A contained false is a refused value
    // and is returned as it is, without trying the cases below.
    if (const std::optional<bool> shared = setSetting(*this, id, value))
        return *shared;
    if (QString* text = textMember(*this, id)) {
        *text = value.toString();
        return true;
    }
    switch (id) {
    case PropertyId::fontheight:
    case PropertyId::itemfontheight:
    case PropertyId::pagefontheight:
    case PropertyId::responsefontheight:
        // Takes both the slot and the effective font, so a height can be written while the slot is
        // empty and the font in force is inherited.
        return writeFontHeight(this, fontSlot(id), effectiveFont(id), monitor, value);
    default:
        return Block::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
