#include "workbench/VTFile.h"

#include <gtest/gtest.h>

TEST(VTFile, KindComesFromTheExtensionInAnyCase)
{
    const std::pair<const char*, int> cases[] = {
        {"/a/b.vtx", ScriptDocument},     {"/a/B.VTX", ScriptDocument},     {"x.vtxc", ScriptDocument},
        {"x.exp", ScriptDocument},        {"x.VRT", ScriptDocument},        {"x.vtdat", DataDocument},
        {"x.VTDATC", DataDocument},       {"x.dat", DataDocument},          {"Vortelan.log", LogDocument},
        {"study.VTZIP", PackageDocument}, {"notes.txt", UnknownDocument},   {"/a/noextension", UnknownDocument},
        {"/a.vtx/plain", UnknownDocument}, {"archive.tar.vtx", ScriptDocument},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(VTFile::kindOf(QString::fromLatin1(path)), kind) << path;
}

TEST(VTFile, DataIsFourLinesWithTheSameTabs)
{
    const std::pair<const char*, int> cases[] = {
        {"a\tb\nc\td\ne\tf\ng\th\n", DataDocument},
        {"header line\na\tb\nc\td\ne\tf\ng\th\n", DataDocument},
        {"a\tb\r\nc\td\r\ne\tf\r\ng\th\r\n", DataDocument},
        {"a\tb\nc\td\ne\tf\n", ScriptDocument},
        {"a\tb\nc\td\ne\tf\ng\th", ScriptDocument},
        {"a\tb\nno tabs\n", ScriptDocument},
        {"a\tb\tc\nc\td\ne\tf\ng\th\n", ScriptDocument},
        {"", ScriptDocument},
        {"<trial t>\n/validresponse = (\" \")\n</trial>\n", ScriptDocument},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(detectDocumentType(QString::fromLatin1(text)), kind) << text;
}
