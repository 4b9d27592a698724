// The plug-in's base-library extras: the plain file and the values kept in the settings.
#include "base/abortmessage.h"
#include "base/filename.h"
#include "pluginfixture.h"
#include "plugin/quorvelfile.h"
#include "plugin/sharedsettings.h"

#include <functional>
#include <string>
#include <vector>

namespace qv::plugin::test {
namespace {

// Checks file access against real files in a scratch folder, and named settings values through a
// save and load cycle. The file tests turn paths into name objects with NameOf, then compare what
// the file object reports with the bytes on disk. The settings tests keep one TPluginSettings
// alive throughout and do each batch of Load or Save in a scope of its own, so the TOpenSettings
// is gone before values are checked or changed.
EPtr<IFileName> NameOf(const std::string& path)
{
    EPtr<IFileName> name{NewFileName()};
    name->SetPath(MakeStr(path.c_str()));
    return name;
}

TEST(QuorvelFile, WhatIsWrittenIsInTheFileAtOnceAndReadsBackAtAnyPosition)
{
    TScratchFolder folder;
    const std::string path = folder / "plain.bin";
    TQuorvelFile file;
    file.Create(NameOf(path).Get(), 0);
    file.WriteBytes("abcdefgh", 8);
    EXPECT_EQ(TScratchFolder::Get(path), "abcdefgh"); // no buffer held back
    EXPECT_EQ(file.Tell(), 8);
    // A nonzero result is the refusal. Had the x reached the file, Remaining at position 5 would
    // be 4 instead of 3.
    EXPECT_NE(file.WriteBytesLater("x", 1), 0);      // nothing is queued
    file.Close();

    file.OpenRead(NameOf(path).Get(), 0);
    file.Seek(5);
    char bytes[8] = {};
    EXPECT_EQ(file.Remaining(), 3);
    // Asking for 8 bytes with 8 - 5 = 3 left gives a short count, not a failure. The zeroed array
    // supplies the terminator that the string comparison needs.
    EXPECT_EQ(file.ReadBytes(bytes, 8), 3);
    EXPECT_STREQ(bytes, "fgh");
    TQuorvelFile otherReader;
    EXPECT_EQ(otherReader.OpenRead(NameOf(path).Get(), 0), 1); // readers share
    file.Close();
    otherReader.Close();

    // Opening this way keeps the contents, so writing 2 bytes at position 8, the old end, grows
    // the file to 10.
    file.OpenReadWrite(NameOf(path).Get());
    file.Seek(8);
    file.WriteBytes("ij", 2);
    file.Close();
    EXPECT_EQ(TScratchFolder::Get(path), "abcdefghij");
}

TEST(QuorvelFile, FailuresNameTheFile)
{
    TScratchFolder folder;
    const std::string missing = folder / "missing.bin";
    const std::string held = folder / "held.bin";
    TScratchFolder::Put(held, "x");
    TQuorvelFile reader, writer, unopened;
    // Stays open through all the cases: it is what blocks the writer, and its read-only mode is
    // what makes WriteBytes fail.
    reader.OpenRead(NameOf(held).Get(), 0);
    const struct {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { TQuorvelFile().OpenRead(NameOf(missing).Get(), 0); }, "Cannot open " + missing + " !"},
        // A writer needs the file for itself.
        {[&] { writer.Create(NameOf(held).Get(), 0); }, "Cannot open " + held + " !"},
        {[&] { reader.Seek(-1); }, "Sorry ! Error while accessing " + held + " !"},
        {[&] { reader.WriteBytes("y", 1); }, "Error while writing " + held + " !"},
    };
    // The actions run here, in table order, not when the table is built.
    for (const auto& c : cases)
        EXPECT_EQ(AbortMessageOf(c.action), c.message);
    // A failed Create must not leave the object half open.
    EXPECT_FALSE(writer.IsOpen());
}

// Logs each notification it receives.
class TListener : public TNotified {
public:
    void Changed(TShared& shared) { heard.push_back(shared.Name().Std()); }
    std::vector<std::string> heard;
};

TEST(SharedSettings, EachKindSavesUnderItsNameAndLoadsBackOrItsDefault)
{
    TPluginSettings settings;
    TSharedStr text{MakeStr("Text")};
    TSharedCnt count{MakeStr("Count")};
    TSharedPnt point{MakeStr("Point")};
    TSharedArea area{MakeStr("Area")};
    TSharedBoolean flag{MakeStr("Flag")};
    TSharedReal real{0.0f, 10.0f, MakeStr("Real")};
    {
        // Nothing has been saved yet, so each Load has to fall back to the default it is given.
        const TOpenSettings open;
        Load(text, MakeStr("none"));
        Load(count, -3);
        Load(point, TPoint{1, 2});
        Load(area, TRect{1, 2, 3, 4});
        Load(flag, 1);
        Load(real, 2.5f);
    }
    EXPECT_EQ(text.Get().Std(), "none");
    EXPECT_EQ(count.Get(), -3);
    EXPECT_TRUE(point.Get().Equal(TPoint{1, 2}));
    EXPECT_TRUE(area.Get().Equal(TRect{1, 2, 3, 4}));
    EXPECT_EQ(flag.Get(), 1);
    EXPECT_EQ(real.Get(), 2.5f);

    text.Set(MakeStr("/opt/engines"), nullptr);
    // Too big for 16 bits: cut to that size it would come back as 70000 - 65536 = 4464.
    count.Set(70000, nullptr);
    point.Set(TPoint{-640, 480}, nullptr);
    area.Set(TRect{-5, 6, 700, 800}, nullptr);
    flag.Set(0, nullptr);
    real.Set(7.125f, nullptr);
    {
        const TOpenSettings open;
        Save(text);
        Save(count);
        Save(point);
        Save(area);
        Save(flag);
        Save(real);
    }
    // New objects under the same names, so the values can only come from the settings, not from
    // the objects that saved them.
    TSharedStr text2{MakeStr("Text")};
    TSharedCnt count2{MakeStr("Count")};
    TSharedPnt point2{MakeStr("Point")};
    TSharedArea area2{MakeStr("Area")};
    TSharedBoolean flag2{MakeStr("Flag")};
    TSharedReal real2{0.0f, 10.0f, MakeStr("Real")};
    {
        const TOpenSettings open;
        Load(text2, TStr());
        Load(count2, 0);
        Load(point2, TPoint{});
        Load(area2, TRect{});
        // This default, like the others here, differs from the saved value, so a value that was
        // not found would show up.
        Load(flag2, 1);
        Load(real2, 0.0f);
    }
    EXPECT_EQ(text2.Get().Std(), "/opt/engines");
    EXPECT_EQ(count2.Get(), 70000);
    EXPECT_TRUE(point2.Get().Equal(TPoint{-640, 480}));
    EXPECT_TRUE(area2.Get().Equal(TRect{-5, 6, 700, 800}));
    EXPECT_EQ(flag2.Get(), 0);
    EXPECT_EQ(real2.Get(), 7.125f);
}

TEST(SharedSettings, SettingTellsEveryoneButTheChangerAndLoadingTellsEveryone)
{
    TPluginSettings settings;
    TSharedPnt size{MakeStr("VstEditorSize")};
    TListener changer, other;
    changer.Subscribe(size, &TListener::Changed, TStr(), false);
    other.Subscribe(size, &TListener::Changed, TStr(), false);
    // The second argument names the listener to leave out; the nullptr used elsewhere leaves out
    // nobody.
    size.Set(TPoint{3, 4}, &changer);
    EXPECT_TRUE(changer.heard.empty());
    EXPECT_EQ(other.heard.size(), 1u);
    {
        const TOpenSettings open;
        // Load takes no changer, so both listeners hear it: changer goes from 0 to 1, other from 1
        // to 2.
        Load(size, TPoint{5, 6});
    }
    EXPECT_EQ(changer.heard.size(), 1u);
    EXPECT_EQ(other.heard.size(), 2u);
    changer.Unsubscribe(size);
    other.Unsubscribe(size);
}

} // namespace
} // namespace qv::plugin::test
