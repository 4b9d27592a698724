/*
 * Opens a disc image held in memory as an Akai device and walks the objects from device to
 * partition, bank, program, key group and sample. Each test builds its image, sometimes damages a
 * few bytes, and opens a device on it. The fixture catches the library's console output in a
 * string, so the messages printed on the way can be checked as well as the objects returned. A
 * lookup that fails or is refused gives null.
 */
#include "akaiimage.h"
#include "base/messagerecorder.h"
#include "sound/akaibank.h"
#include "sound/akaiprogram.h"
#include "sound/akaisample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace qv {
namespace {

using ::testing::HasSubstr;

// The Akai console is a setting shared by the whole program, so the constructor keeps the stream
// it replaces and the destructor puts it back before console is destroyed. The eight Cancel
// answers end a retry prompt instead of repeating the read.
class AkaiModel : public ::testing::Test {
protected:
    AkaiModel() : mPreviousConsole(SetAkaiConsole(&console)) { messages.answers.assign(8, TButton::Cancel); }
    ~AkaiModel() override { SetAkaiConsole(mPreviousConsole); }

    // An opened device on the image.
    std::unique_ptr<TAkaiDevice> Open(const TAkaiImage& image)
    {
        // One byte vector makes one drive, so the image becomes device 0. The bytes are copied, so
        // a temporary image may be passed.
        auto device = std::make_unique<TAkaiDevice>(
            std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>> {image.bytes}));
        EXPECT_EQ(device->Open(), kAkaiOk);
        return device;
    }

    static TAkaiBank& TestVolume(TAkaiDevice& device)
    {
        TAkaiPartition* partition = device.GetPartition(0);
        EXPECT_NE(partition, nullptr);
        TAkaiBank* bank = partition->GetBank(0);
        EXPECT_NE(bank, nullptr);
        return *bank;
    }

    std::ostringstream console;
    TMessageRecorder messages;

private:
    std::ostream* mPreviousConsole;
};

TEST_F(AkaiModel, ADiscWithoutTheSignatureIsNotOpened)
{
    TAkaiImage image = StandardAkaiDisc();
    for (int i = 8; i < 16; ++i)
        image.bytes[size_t(i)] = 0;
    TAkaiDevice device(std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>> {image.bytes}));
    EXPECT_EQ(device.Open(), kAkaiNotAkaiDisc);
    EXPECT_FALSE(device.IsOpened());
    EXPECT_THAT(console.str(), HasSubstr("\nNot AKAI CD!"));
    EXPECT_EQ(device.GetPartition(0), nullptr);
}

TEST_F(AkaiModel, OpensAndBrowsesTheDisc)
{
    auto device = Open(StandardAkaiDisc());
    EXPECT_TRUE(device->IsOpened());
    EXPECT_THAT(console.str(), HasSubstr("\nDevice 0 Info:\n Vendor   = MEMORY  \n Model    = DISC 0"));
    EXPECT_EQ(device->GetDeviceLabel(0).Std(), "1");
    EXPECT_EQ(device->GetDeviceLabel(1).Std(), "-");
    ASSERT_EQ(device->GetPartitionCount(), 2);
    EXPECT_EQ(device->GetPartition(2), nullptr);

    TAkaiList names;
    device->GetPartition(0)->ListBankNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].name.Std(), "EMPTY");
    TAkaiBank& bank = TestVolume(*device);
    // The list is refilled, not appended to: names held two entries before this call and has three
    // after it.
    bank.ListSampleNames(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2].name.Std(), "STRINGS C3-R");
    bank.ListProgramNames(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name.Std(), "PIANO");
    EXPECT_EQ(bank.GetSample(3), nullptr);
    EXPECT_EQ(bank.FindSample("PIANO C3"), bank.GetSample(0));
    EXPECT_EQ(bank.GetStereoSample(0), nullptr);
    EXPECT_THAT(console.str(), HasSubstr("\nNot a stereo sample!"));
    EXPECT_THAT(console.str(), HasSubstr("\nPartition #0 loaded in...\nBank #0 loaded in..."));
}

TEST_F(AkaiModel, ADeviceMadeInPlaceOfAnotherKeepsItsReader)
{
    auto device = Open(StandardAkaiDisc());
    // The new device is complete before the assignment destroys the old one, so closing the old
    // device must not take away the reader the new one is using.
    device = Open(StandardAkaiDisc());
    EXPECT_NE(device->GetPartition(0), nullptr);
}

TEST_F(AkaiModel, KeyGroupsResolveMonoZonesAndStereoPairs)
{
    auto device = Open(StandardAkaiDisc());
    TAkaiProgram* program = TestVolume(*device).GetProgram(0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetIndex(), 0);
    ASSERT_EQ(program->GetKeyGroupCount(), 2);

    TAkaiKeyGroup* mono = program->GetKeyGroup(0);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(mono->GetSample(0), nullptr);
    EXPECT_EQ(mono->GetSample(0)->GetAudioFileName().GetName(1).Std(), "PIANO C3.wav");
    EXPECT_EQ(mono->GetStereoSample(0), nullptr);
    EXPECT_EQ(mono->GetSample(4), nullptr);

    TAkaiKeyGroup* stereo = program->GetKeyGroup(1);
    ASSERT_NE(stereo, nullptr);
    TAkaiStereoSample* pair = stereo->GetStereoSample(0);
    ASSERT_NE(pair, nullptr);
    // Zones 0 and 1 name the two halves, and both lead to one shared pair object; zone 0 then
    // gives no mono sample.
    EXPECT_EQ(stereo->GetStereoSample(1), pair);
    EXPECT_EQ(stereo->GetSample(0), nullptr);
    EXPECT_EQ(pair->GetChannels(), 2);
    EXPECT_EQ(pair->GetAudioFileName().GetName(1).Std(), "STRINGS C3.wav");
    EXPECT_STREQ(pair->GetPartnerInfo().name, "STRINGS C3-R");
    // Either half reaches the same pair.
    EXPECT_EQ(TestVolume(*device).GetStereoSample(2), pair);
}

TEST_F(AkaiModel, SamplesReadAsFloatsAtTheirRate)
{
    auto device = Open(StandardAkaiDisc());
    TAkaiBank& bank = TestVolume(*device);
    EPtr<IAudioBuf> piano(bank.GetSample(0)->ReadSamples());
    ASSERT_TRUE(piano);
    EXPECT_EQ(piano->GetLength(), 1200);
    EXPECT_EQ(piano->GetChannels(), 1);
    EXPECT_EQ(piano->GetRate(), 44100);
    EXPECT_TRUE(piano->IsFloat());
    // Stored 16-bit words are divided by 32768, so the word -14700 reads as about -0.4486.
    EXPECT_FLOAT_EQ(piano->GetValue(1, 0), -14700.0f / 32768);

    EPtr<IAudioBuf> strings(bank.GetStereoSample(1)->ReadSamples());
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->GetLength(), 320); // the longer half
    EXPECT_EQ(strings->GetRate(), 22050);
    EXPECT_FLOAT_EQ(strings->GetValue(5, 0), 1005.0f / 32768);
    EXPECT_FLOAT_EQ(strings->GetValue(5, 1), -1005.0f / 32768);
    // Channel 0 has ended by frame 310 and reads as silence there, while channel 1 still supplies
    // its word -1310.
    EXPECT_EQ(strings->GetValue(310, 0), 0.0f);
    EXPECT_FLOAT_EQ(strings->GetValue(310, 1), -1310.0f / 32768);
}

TEST_F(AkaiModel, AMissingPartnerFallsBackToMonoAndFailsTheKeyGroup)
{
    TAkaiImage image = StandardAkaiDisc();
    // Block 3 holds the volume's directory in entries of 24 bytes; entry 4 is the right half, and
    // byte 8 of its name is the C.
    image.bytes[3 * kAkaiBlockBytes + 24 * 4 + 8] = 4; // "STRINGS C3-R" becomes "STRINGS 43-R"
    auto device = Open(image);
    TAkaiProgram* program = TestVolume(*device).GetProgram(0);
    ASSERT_NE(program, nullptr);
    // Drops what opening and loading printed, so the exact comparison below sees the output of
    // GetKeyGroup alone.
    console.str("");
    EXPECT_EQ(program->GetKeyGroup(1), nullptr);
    // The order shows the path: the pair lookup fails, the left half is loaded as mono instead,
    // and then the right half's name finds no sample, which fails the key group as a whole.
    EXPECT_EQ(console.str(), "\nALGetSample error = 6"
                             "\nCould not find pair for the sample!"
                             "\nNot a stereo sample STRINGS C3-L!"
                             "\nSample info #1 loaded in..."
                             "\nCould not find sample STRINGS C3-R!"
                             "\nCould not find sample STRINGS C3-R!"
                             "\nKeyGroup init error = 2");
    EXPECT_NE(program->GetKeyGroup(0), nullptr);
}

TEST_F(AkaiModel, ALeftHalfWithoutItsPartnerZonePlaysMono)
{
    TAkaiImage image(16);
    image.SetPartitions({16});
    image.AddVolume(0, "V", 3);
    // The single zone names the left half and the disc has no right half, so here, unlike in the
    // test above, no zone is left unresolved and the key group loads.
    image.AddFile(3, 0, "P", 'p', AkaiProgramFile("P", {{0, 127, 0, 0, {{"STRINGS C3-L"}}}}), 4);
    image.AddFile(3, 0, "STRINGS C3-L", 's', AkaiSampleFile(StringsSample('L')), 5);
    auto device = Open(image);
    TAkaiProgram* program = TestVolume(*device).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TAkaiKeyGroup* group = program->GetKeyGroup(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetStereoSample(0), nullptr);
    ASSERT_NE(group->GetSample(0), nullptr);
    EXPECT_EQ(group->GetSample(0)->GetChannels(), 1);
}

} // namespace
} // namespace qv
