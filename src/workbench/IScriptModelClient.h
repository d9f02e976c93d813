#pragma once

#include <QString>

// What a widget that shows a script model (the script editor, the script explorer) tells the main
// window about the place the user is at. The main window finds it on the last focused widget.
class IScriptModelClient
{
public:
    virtual ~IScriptModelClient() = default;
    // The element at the caret (editor) or the selected element (explorer); empty for none.
    virtual QString elementName(int flag) = 0;
    virtual QString helpTopic() = 0;
    // The selected attribute's text (explorer only; with the flag set, only one that names a file) and
    // the two numbers that identify it to IScriptModelSupport::resolveFileAttribute.
    virtual QString fileAttribute(int flag, int& first, int& second) = 0;
    virtual QString wordAtCaret() = 0;
};
