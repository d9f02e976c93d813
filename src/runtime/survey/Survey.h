#pragma once

#include "runtime/events/Block.h"
#include "runtime/survey/SurveyPage.h"
#include "runtime/survey/SurveySettings.h"

#include <QList>
#include <QString>

namespace vortelan {

class DataFile;
class VTFont;
class VTFontBase;

namespace survey {

// A block whose events are survey pages. It runs the pages of /pages in the block's order, lets the
// participant go back along the pages shown and forward again, lends its pages the settings they do
// not set themselves, numbers pages and questions across pages, and writes one record per run into
// a data file of its own beside the main data file.
class Survey : public Block, public SurveySettings
{
public:
    Survey(const QString& name, const QString& label);
    ~Survey() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    // Event
    // Runs the pages; the numbers are the block loop's and mean nothing to a survey.
    bool run(int blockNumber, int trialNumber) override;
    // The current page's response; empty without one.
    const QString& responseText() override;
    // Survey pages named in /pages, each once; nothing else.
    bool addElement(Element* element) override;
    // Block
    void endBlock() override;
    bool prepare() override;
    // The block's choice, restricted to survey pages: a trial it picks is refused and reported.
    Trial* nextTrial(Trial* current) override;

    // False when an internal check failed.
    virtual bool runPages();

    // Runs the page before (back) or after the cursor in the history, and on along the history as
    // the pages are left; true when the caller goes on with the block's own sequence.
    bool doPageHistory(QList<SurveyPage*>& history, int cursor, bool back);
    // Opens the survey data file object once; failures are build errors.
    bool openSurveyDataFile();
    void buildDataColumns();
    // One record of the run, when the data element records data.
    void writeSurveyData();
    // What the pages inherit.
    SurveyDefaults pageDefaults();

    // The effective settings its pages fall back on.
    VTFontBase* responseFont() const;
    VTFontBase* itemFont() const;
    VTFontBase* pageFont() const;
    VTFontBase* subcaptionFont() const;
    int leftMargin();
    int rightMargin();
    int topMargin();
    int itemSpacing();
    bool isEncrypted() const;
    int currentPageNumber() const { return _currentPageNumber; }

    // Survey pages of /pages, in order of first mention.
    QList<SurveyPage*> memberPages;

    int _currentPageNumber = 0;
    int currentQuestionNumber = 0;
    SurveyPage* _currentPage = nullptr;
    DataFile* dataFile = nullptr;
    QString fileSetting;
    QString fileBaseName;
    QString fileLocation;
    int encrypt = -1;
    int separateFiles = -1;
    QString encryptionKey;
    QString password;
    QString userId;
    QList<SurveyColumn> fixedColumns;
    // Owned.
    VTFont* pageFontValue = nullptr;
    QList<SurveyPage*> _pageHistory;
    int orientation = -1;
    int monitor = 0;

private:
    // The effective font of a font property, made the survey's own when it is written.
    VTFont*& fontSlot(int propertyId);
    VTFontBase* effectiveFont(int propertyId) const;
    bool runPage(const char* check, int line);
};

} // namespace survey
} // namespace vortelan
