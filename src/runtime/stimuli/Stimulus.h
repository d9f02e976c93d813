#pragma once

#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vortelan {

class Counter;
class Expression;
class Item;
class Selector;
class Trial;

// Base of every stimulus element: its items with the selector that picks one per preparation, its
// onsets, the properties and functions every stimulus shares, and the presentation contract that
// trials drive (prepare, stage, present, erase, release).
class Stimulus : public Element
{
public:
    Stimulus(const QString& name, const QString& label, int type);
    Stimulus(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Stimulus() override;

    // Element
    bool isStimulus() const override { return true; }
    Selector* itemSelector() const override { return selector; }
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    void registerProperties() override;
    void collectSelectors(Element* into) override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void applyDefaults() override;

    // Each class of stimulus erases and presents in its own way; the base has nothing to do either with.
    virtual bool erase();
    // index 0-based; false when out of range.
    virtual bool setItem(int index, const QString& text);
    // The current item trimmed, with tabs, line breaks and 0x1A as blanks: what a data record holds.
    virtual bool currentItemForData(QString& out);
    virtual bool currentItem(QString& out);
    // The item resolved as a path against the script's location.
    virtual bool itemPath(int index, QString& out);
    // The item text at a 0-based index, its "<% %>" parts expanded.
    virtual bool getItem(int index, QString& out);
    virtual int itemCount();
    virtual int selectedCount();
    virtual int unselectedCount();
    virtual bool prepare();
    virtual void release();
    // Makes the stimulus ready for the next present (a visual one joins the display's frame).
    virtual bool stage();
    virtual bool present();
    // A medium that is still playing.
    virtual bool isPlaying();
    // Called after /items has been parsed.
    virtual void initializeItems();
    virtual void loadItems();
    virtual void refreshItems();
    virtual std::int64_t timestamp() const { return m_timestamp; }
    // Appends an onset time (ms of the trial's timer).
    virtual void addStimulusOnset(std::int64_t timeMs);
    virtual void* attachedData() { return nullptr; }
    virtual int expandText(const QString& text, QString& out);
    // Shows the stimulus on its own, one trial per item.
    virtual bool run(int blockNumber);
    // One item text of /items or of the script: appended, added to the selector, its property registered.
    virtual void appendItem(const QString& text);
    virtual void insertItem(int index, const QString& text);
    virtual void addItemToSelector(const ExpressionValue& itemNumber);
    virtual void insertItemIntoSelector(int index, const ExpressionValue& itemNumber);
    virtual void removeItem(int index);
    virtual void removeItemFromSelector(int index);
    // One item property per item index not registered yet (also for the items of an item element).
    virtual void registerItemProperties();
    virtual void resetSelection();
    virtual void clearItems();
    virtual int monitorIndex() const { return 0; }
    // -1 for an index without an onset.
    virtual std::int64_t stimulusOnset(int index) const;
    virtual bool hasAnimations() const { return false; }
    // Starts the stimulus's animations at the run timer's time in ms.
    virtual bool startAnimations(std::int64_t timeMs);
    // How the item texts are read; 2: decimal numbers (the /items of port and xid stimuli).
    virtual void setItemFormat(int format);

    // The item element that holds the texts: the one /items named, else the stimulus's own (null
    // until it has an item).
    Item* items() const;
    // The selector is the stimulus's own hidden one (not a script counter that /select named).
    bool hasOwnSelector() const;
    bool isPrepared() const { return m_prepared; }
    const QList<std::int64_t>& onsets() const { return m_onsets; }

    // Canvas pixels after layout (visual stimuli only).
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // -1 not given, 0 false, 1 true or a colour.
    int eraseSetting = -1;
    Expression* vPosition = nullptr; // owned
    Expression* hPosition = nullptr; // owned
    bool playthrough = false;
    int currentItemNumber = 0;
    bool skip = false;
    QList<Expression*> onPrepare; // owned by the Script's expression list
    int itemFormat = 0;
    // Resolved locations of video and html items.
    QStringList itemLocations;

    // The item element whose texts the stimulus shows in place of its own items (null: its own).
    Element* itemSource = nullptr;
    // The stimulus's own counter, which /select configures.
    Counter* counter = nullptr;
    // The selector the stimulus draws its items by: its own counter unless /select names a selector
    // or another stimulus. Not owned.
    Selector* selector = nullptr;

protected:
    // The stimulus's own item element, made for its first item.
    Item* ownItems();
    // Marks the items changed by the script (functions, property writes).
    void markItemsChanged();

    bool m_prepared = false;
    QList<std::int64_t> m_onsets;
    // The script's trial number when m_onsets was started: onsets of another trial read as none, also for
    // stimuli that the current trial does not prepare.
    std::int32_t m_onsetsTrialNumber = 0;
    int m_registeredItemCount = 0;
    int m_registeredOnsetCount = 0;
    std::int64_t m_timestamp = 0;

private:
    void initializeMembers();

    // The hidden counter and item element this stimulus made. The Script deletes the elements it
    // registered; the stimulus deletes those made without a Script.
    Counter* m_ownedCounter = nullptr;
    // The trial that run() shows the stimulus in; registered with the Script, which deletes it.
    Trial* m_runTrial = nullptr;
    Item* m_ownItems = nullptr;
    bool m_deleteCounter = false;
    bool m_deleteItems = false;
};

} // namespace vortelan
