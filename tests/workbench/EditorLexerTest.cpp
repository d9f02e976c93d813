/*
 * Checks the script lexer's style table and how the lexer works once a model attaches it to an
 * editor. The first tests use a lexer alone and read its descriptions, fonts, colours and fills.
 * The later ones go through ScriptModel, whose setEditor call connects its parser to the editor,
 * so that setting and drawing text styles it and fills the model. Stored settings have to be in
 * place before that call.
 */
#include "EditorTestSupport.h"

#include "support/TestSupport.h"

#include "workbench/VTConfig.h"
#include "workbench/WorkbenchFonts.h"
#include "workbench/editor/QsciLexerVortelan.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(EditorLexerTest, TheStyleTableGivesNamesColoursFontsAndFills)
{
    QsciLexerVortelan lexer;
    EXPECT_STREQ(lexer.language(), "Vortelan");
    EXPECT_EQ(lexer.lexer(), nullptr);
    EXPECT_EQ(lexer.styleBitsNeeded(), 6);

    const struct { int style; const char* description; } descriptions[] = {
        {2, ""}, {50, ""}, {34, "Default"}, {35, "Warning"}, {5, "Element Name"}, {49, "Expression Function"},
    };
    for (const auto& row : descriptions)
        EXPECT_EQ(lexer.description(row.style), QLatin1String(row.description)) << row.style;

    EXPECT_EQ(lexer.defaultFont(4).weight(), 75);
    EXPECT_EQ(lexer.defaultFont(9).weight(), 50);
    EXPECT_EQ(lexer.defaultFont(4).family(), QLatin1String(kEditorFontFamily));
    EXPECT_EQ(lexer.defaultFont(4).pointSize(), 11);
    EXPECT_FALSE(lexer.defaultFont(4).kerning());
    // Six style bits give the numbers 0 to 63, so this covers the whole range. An empty
    // description marks a number the lexer does not use, and its font is not checked.
    for (int style = 0; style < 64; ++style) {
        if (!lexer.description(style).isEmpty()) {
            EXPECT_FALSE(lexer.defaultFont(style).italic()) << style;
        }
    }

    // An end-of-line fill carries a style's background on to the right edge of the view, past the
    // last character.
    const struct { int style; bool fill; } fills[] = {{1, true}, {45, true}, {46, true}, {47, true}, {0, false}, {2, false}};
    for (const auto& row : fills)
        EXPECT_EQ(lexer.defaultEolFill(row.style), row.fill) << row.style;

    const struct { int style; const char* color; const char* paper; } colours[] = {
        {5, "#ff0000", "#ffffff"}, {7, "#008000", "#ffffff"}, {47, "#000000", "#feeded"}, {1, "#008000", "#f7f7f7"},
        {0, "#595959", "#ffffff"}, {33, "#000000", "#dddddd"},
    };
    for (const auto& row : colours) {
        EXPECT_EQ(lexer.defaultColor(row.style).name(), QLatin1String(row.color)) << row.style;
        EXPECT_EQ(lexer.defaultPaper(row.style).name(), QLatin1String(row.paper)) << row.style;
    }
}

TEST(EditorLexerTest, AFontForAllStylesKeepsEachStylesWeight)
{
    QsciLexerVortelan lexer;
    QFont bold(QStringLiteral("DejaVu Serif"), 14);
    bold.setBold(true);
    // Style -1 stands for all styles. The family is taken over everywhere, but style 9 stays at
    // normal weight although the font given is bold.
    lexer.setFont(bold, -1);
    EXPECT_FALSE(lexer.font(9).bold());
    EXPECT_TRUE(lexer.font(5).bold());
    EXPECT_EQ(lexer.font(9).family(), QStringLiteral("DejaVu Serif"));
    // A style the lexer does not use takes the font as given.
    lexer.setFont(bold, 60);
    EXPECT_TRUE(lexer.font(60).bold());
}

TEST(EditorLexerTest, OnlyAnAttachedLexerAsksForStyling)
{
    editortest::ensureLanguageLookups();
    QsciLexerVortelan lexer;
    QSignalSpy detached(&lexer, &QsciLexerVortelan::needUpdate);
    lexer.styleText(0, 10);
    EXPECT_EQ(detached.count(), 0);

    // Through the model, as the editor has it: setting the text and drawing it reaches styleText.
    QsciScintilla editor;
    editor.setUtf8(true);
    ScriptModel model;
    model.setEditor(&editor);
    // The spy has to exist before the text is set, or requests made while setting it would be
    // missed.
    QSignalSpy requests(model.parser(), &QsciLexerVortelan::needUpdate);
    editor.setText(QStringLiteral("<trial t>\n/timeout = 10\n</trial>\n"));
    editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    ASSERT_GE(requests.count(), 1);
    EXPECT_EQ(requests.first().at(2).toInt(), 0);
    // Byte 0 is the "<", so byte 1 is the first letter of the element type.
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 1), 4);
    ASSERT_EQ(model.elements().size(), 1);
}

TEST(EditorLexerTest, StoredStylesUnderTheVersionGroupOverrideTheDefaults)
{
    editortest::ensureLanguageLookups();
    QSettings* store = VTConfig::instance()->settings();
    store->setValue(QStringLiteral("Scintilla/Vortelan/style5/color"), 0x123456);
    QsciScintilla editor;
    ScriptModel model;
    model.setEditor(&editor);
    // The colour was read during setEditor, so the check below still finds it. Removing the whole
    // group here keeps the stored value from reaching other tests that use the same settings.
    store->remove(QStringLiteral("Scintilla"));
    EXPECT_EQ(model.parser()->color(5).name(), QStringLiteral("#123456"));
    EXPECT_EQ(model.parser()->color(7).name(), QStringLiteral("#008000"));
    EXPECT_EQ(VTConfig::instance()->group(), QStringLiteral("5"));
}

TEST(EditorLexerTest, AColouredSampleWithAFold)
{
    editortest::EditorWithModel h;
    h.editor.setFolding(QsciScintilla::BoxedTreeFoldStyle);
    h.editor.setMarginLineNumbers(0, true);
    h.editor.setMarginWidth(0, QStringLiteral("0000"));
    h.load("<values v>\n/count = 0\n</values>\n\n<trial t>\n/stimulusframes = [1 = hello]\n"
           "/ontrialbegin = [values.count = values.count + 1; if (values.count > 3) trial.t.timeout = 500]\n"
           "/validresponse = (\"a\", \"b\")\n/timeout = display.width\n</trial>\n\n<text hello>\n"
           "/items = (\"Hello <%values.count%>\")\n/txcolor = blue\n</text>\n");
    h.editor.show();
    const QImage shot = h.editor.grab().toImage();
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/editor-coloured-sample.png")));
    // Something other than the default grey text was drawn in the element type's colour.
    bool typeColour = false;
    // The colour has to match exactly, so one pixel fully covered by a letter is enough, while
    // blended pixels at the edges do not count. Both loops stop at the first match.
    for (int y = 0; y < shot.height() && !typeColour; ++y) {
        for (int x = 0; x < shot.width() && !typeColour; ++x)
            typeColour = shot.pixelColor(x, y) == QColor(0x2B, 0x91, 0xAF);
    }
    EXPECT_TRUE(typeColour);
    EXPECT_EQ(h.foldLevel(0), 0x2400);
    EXPECT_EQ(h.foldLevel(4), 0x2400);
}

} // namespace
