// Table modules and their tables: sharing by path, tables embedded in module
// records, and release of the last user.
#include "modeltree.h"

#include "base/abortmessage.h"
#include "base/file.h"
#include "base/filefaults.h"
#include "base/filename.h"
#include "base/memorystream.h"
#include "base/messagerecorder.h"
#include "model/files/ensfile.h"
#include "model/modules/table.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

// Each test works in its own folder, named after the running test. The name is ready for the
// constructor body although it is declared last, because member initialisers run first, and the
// destructor body removes the folder before any member is destroyed.
struct TableModuleTest : ::testing::Test {
    TableModuleTest() { std::filesystem::create_directories(folder); }
    ~TableModuleTest() override { std::filesystem::remove_all(folder); }

    TSModul* NewTableModule() { return ens.Insert(ens.top, types::kAudioTable); }

    // A table module record's settings block: path, backup, reserved,
    // interpolation, clip, and with backup the data-present flag and table.
    static void WriteSettings(TInOut& s, const std::string& path, int backup, TRealArray* embedded)
    {
        s.WriteString(MakeStr(path.c_str())).WriteInt32(backup).WriteInt32(0).WriteInt32(1).WriteInt32(0);
        // The flag exists only with backup set, so with backup 0 the record ends at the clip
        // value. Callers therefore pass a table only together with backup 1.
        if (backup)
            s.WriteInt32(embedded != nullptr);
        if (embedded)
            embedded->WriteTableFile(s);
    }

    std::string SavedTable(const char* file)
    {
        TRealArray t;
        t.Resize(3, 1);
        t.FillRegion(0.5f, 0, 3, 0, 1);
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr((folder + "/" + file).c_str()));
        t.SaveToFile(*name);
        return folder + "/" + file;
    }

    // Tables outlive the modules, as at the end of the program.
    struct TTablesLeft {
        // Declared first and so destroyed last: ens and messages are already gone when this runs.
        ~TTablesLeft() { ReleaseAllTables(); }
    } tablesLeft;
    TMessageRecorder messages;
    TFakeEnsemble ens;
    std::string folder =
        ::testing::TempDir() + "qv-tablemodules-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(TableModuleTest, ModulesNamingTheSameFileShareOneTableUntilBothAreGone)
{
    const std::string path = SavedTable("shared.ovt");
    TSModul* a = NewTableModule();
    TSModul* b = NewTableModule();
    ASSERT_TRUE(a->mpTableParams && b->mpTableParams);
    TMemoryStream records;
    WriteSettings(records, path, 0, nullptr);
    WriteSettings(records, path, 0, nullptr);
    // Both records lie in one stream, so b gets its settings only if this Read stops exactly at
    // the end of the first record.
    a->mpTableParams->Read(records);
    b->mpTableParams->Read(records);

    TRealArray* table = FindTableByPath(MakeStr(path.c_str()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(a->mpTable.load(), table);
    EXPECT_EQ(b->mpTable.load(), table);
    EXPECT_EQ(table->GetUserCount(), 2);
    EXPECT_EQ(table->GetValue(1, 0, 0, true), 0.5f);
    EXPECT_FALSE(a->mpTableParams->UseFallbackRoutine());

    table->ReleaseModule(a);
    EXPECT_EQ(a->mpTable.load(), nullptr);
    EXPECT_EQ(FindTableByPath(MakeStr(path.c_str())), table);
    // b is the last user, so the path finds no table after this. From here on the test goes by the
    // path and no longer touches the table pointer.
    table->ReleaseModule(b);
    EXPECT_EQ(FindTableByPath(MakeStr(path.c_str())), nullptr);
    EXPECT_TRUE(b->mpTableParams->UseFallbackRoutine());
}

TEST_F(TableModuleTest, AnEmbeddedTableIsReadAndTheRecordGoesOnAfterIt)
{
    TRealArray source;
    source.Resize(4, 2);
    // Fills row 1 alone, so the value 2 read back below at (3, 1) comes from the last cell of the
    // last row.
    source.FillRegion(2, 0, 4, 1, 1);
    TMemoryStream record;
    WriteSettings(record, "/nowhere/embedded.ovt", 1, &source);
    // A marker behind the record: if Read took too many or too few bytes, next would not come out
    // as 0x5EED.
    record.WriteInt32(0x5EED);

    TSModul* m = NewTableModule();
    m->mpTableParams->Read(record);
    int32_t next = 0;
    record.ReadInt32(&next);
    EXPECT_EQ(next, 0x5EED);
    TRealArray* table = m->mpTable.load();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetFileName().Std(), "/nowhere/embedded.ovt");
    EXPECT_EQ(table->GetValue(3, 1, 0, true), 2.0f);
    EXPECT_EQ(m->mpTableParams->GetInterpolation(), 1);
    EXPECT_FALSE(table->IsNotReady());
}

TEST_F(TableModuleTest, ARefusedEmbeddedTableLeavesNoTableBehindOnceTheModuleGoes)
{
    TRealArray source;
    TMemoryStream record;
    WriteSettings(record, "/nowhere/broken.ovt", 1, &source);
    const int32_t negative = -4;
    // The table is written last, so the field is found by counting back from the end, whatever the
    // length of the path in front.
    std::memcpy(record.bytes.data() + record.bytes.size() - 128 + 12, &negative, 4); // the width of its 1 x 1 cells
    TSModul* m = NewTableModule();
    EXPECT_THROW(m->mpTableParams->Read(record), TError);
    ens.top->DeleteModule(m, true);
    EXPECT_EQ(FindTableByPath(MakeStr("/nowhere/broken.ovt")), nullptr);
}

TEST_F(TableModuleTest, TheLastUserOfAnUnsavedTableIsAskedToSaveIt)
{
    TSModul* m = NewTableModule();
    auto* table = new TRealArray;
    table->AttachTo(m);
    table->AddUser(m);
    table->SetUnsaved(true);
    // The answer is queued first because the question is asked inside ReleaseModule. Answering No
    // still detaches the module.
    messages.answers.push_back(TButton::No);
    table->ReleaseModule(m);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Save changes to <unnamed table> ?"});
    EXPECT_EQ(m->mpTable.load(), nullptr);
}

TEST_F(TableModuleTest, ATableEmbeddedInAFileCountsAsSavedOnlyOnceTheFileIsInPlace)
{
    TSModul* m = NewTableModule();
    auto* table = new TRealArray;
    table->Resize(64, 64); // 16 KiB of cells, far past the limit below
    table->AttachTo(m);
    table->AddUser(m);
    table->SetUnsaved(true);
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr((folder + "/with table.mdl").c_str()));
    {
        // The limit lasts only for this block, so the later writes can succeed. A write that fails
        // under it must leave the table marked as unsaved, since its cells never reached a
        // complete file.
        TFileSizeLimit limit(1024);
        EXPECT_NE(AbortMessageOf([&] { WriteModuleFile(*m, *name); }), "");
    }
    EXPECT_TRUE(table->IsUnsaved());
    SaveModuleFile(*name, true, [&](TModuleFileWriter& writer) { writer.WriteTree(*m); });
    EXPECT_TRUE(table->IsUnsaved()) << "an undo snapshot saves nothing of the user's";
    WriteModuleFile(*m, *name);
    EXPECT_FALSE(table->IsUnsaved());
}

TEST_F(TableModuleTest, AFileThatGivesNoTableLeavesTheModuleWithout)
{
    TSModul* m = NewTableModule();
    TMemoryStream record;
    // The folder exists but the file was never made. Read reports that as a message and returns
    // without throwing.
    WriteSettings(record, folder + "/missing.txt", 0, nullptr);
    m->mpTableParams->Read(record);
    EXPECT_EQ(m->mpTable.load(), nullptr);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Cannot open " + folder + "/missing.txt !"});
}

} // namespace
} // namespace qv
