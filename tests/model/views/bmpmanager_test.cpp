/*
 * Checks what happens when a picture record carries no pixels and the picture has to come from the
 * file it names. Each test writes a tiny TGA into a scratch folder, builds the record in memory,
 * and compares the picture returned and the messages shown. The manager is reached through static
 * calls and shares the pictures it has read, so the fixture shuts it down after each test.
 */
#include "base/memorystream.h"
#include "base/messagerecorder.h"
#include "model/views/bmpmanager.h"
#include "base/scratchfolder.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A 2 x 1 TGA of the given depth: a red pixel and a green one.
std::string Tga(int depth)
{
    std::string t(18, '\0');
    // In the TGA header type 2 is uncompressed true colour; bytes 12 and 14 are the low bytes of
    // width and height.
    t[2] = 2;
    t[12] = 2;
    t[14] = 1;
    t[16] = char(depth);
    // The explicit lengths keep the zero bytes, at which a plain C string would end. Pixels are
    // stored blue, green, red, so 00 00 FF is the red one.
    t += depth == 24 ? std::string("\x00\x00\xFF\x00\xFF\x00", 6) : std::string("\x00\x00", 2);
    return t;
}

// Reads a picture record that names a file and carries no pixels.
TPicture* ReadRecordNaming(const std::string& path, const void* user)
{
    TMemoryStream s;
    s.WriteString(MakeStr(path.c_str()));
    s.WriteInt32(0).WriteInt32(0);
    return TBmpManager::ReadBitmap(s, user);
}

struct BmpManagerTest : ::testing::Test {
    ~BmpManagerTest() override { TBmpManager::Shutdown(); }
    TScratchFolder folder;
    TMessageRecorder messages;
    int user = 0;
};

} // namespace

TEST_F(BmpManagerTest, APictureNamedOnlyByItsFileIsReadFromDisk)
{
    const std::string path = folder / "back.tga";
    TScratchFolder::Put(path, Tga(24));
    TPicture* image = ReadRecordNaming(path, &user);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
    EXPECT_EQ(TBmpManager::LoadBitmap(MakeStr(path.c_str()), &user), image) << "read once, then shared";
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(BmpManagerTest, AMissingFileGivesNoPictureQuietlyAndAnUnreadableOneSaysWhy)
{
    EXPECT_EQ(ReadRecordNaming(folder / "gone.tga", &user), nullptr);
    EXPECT_TRUE(messages.shown.empty());

    const std::string path = folder / "grey.tga";
    TScratchFolder::Put(path, Tga(8));
    EXPECT_EQ(ReadRecordNaming(path, &user), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.Std().rfind("Error reading TGA file!", 0), 0u);
}
