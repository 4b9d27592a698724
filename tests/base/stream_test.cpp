/*
 * Checks the binary stream through a version that keeps its bytes in memory, so tests can compare
 * the exact stored form or start from hand-made bytes. Values are written and then read from the
 * front of the same object without a rewind, and reads must follow the order of the writes.
 * Covered are byte order, short reads, string encodings and length limits, enciphered sections,
 * and the messages raised on failure.
 */
#include "abortmessage.h"
#include "memorystream.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace qv;
using Bytes = std::vector<unsigned char>;

namespace {

// Builds a stored string: a four-byte length, lowest byte first, then the text. Only the lowest
// byte is filled in, so the text must stay under 256 bytes.
Bytes StoredString(std::initializer_list<unsigned char> text)
{
    Bytes bytes = {static_cast<unsigned char>(text.size()), 0, 0, 0};
    bytes.insert(bytes.end(), text);
    return bytes;
}

} // namespace

TEST(Stream, WritesValuesInTheChosenByteOrder)
{
    TMemoryStream little;
    little.WriteInt32(1).WriteInt16(1);
    EXPECT_EQ(little.bytes, (Bytes{1, 0, 0, 0, 1, 0}));

    TMemoryStream big;
    big.SetByteOrder(1);
    big.WriteInt32(1).WriteInt16(1);
    EXPECT_EQ(big.bytes, (Bytes{0, 0, 0, 1, 0, 1}));

    TMemoryStream other;
    other.SetByteOrder(2); // only exactly 1 swaps
    other.WriteInt32(1);
    EXPECT_EQ(other.bytes, (Bytes{1, 0, 0, 0}));
}

TEST(Stream, SwappedValuesReadBackAsWritten)
{
    TMemoryStream stream;
    stream.SetByteOrder(1);
    const double doubles[2] = {1.0, -2.5};
    const float floats[2] = {0.25f, 3.0f};
    stream.WriteInt32(-7).WriteInt16(-300).WriteInt8(0xAB);
    // Arrays and points go through the swap as well, so reading them back in the same order must
    // undo it value by value.
    stream.WriteDoubleArray(doubles, 2);
    stream.WriteFloatArray(floats, 2);
    stream.WritePoint({3, -4});

    int32_t i32 = 0;
    int16_t i16 = 0;
    unsigned char i8 = 0;
    double d[2] = {};
    float f[2] = {};
    TPoint p;
    stream.ReadInt32(&i32).ReadInt16(&i16).ReadInt8(&i8);
    EXPECT_EQ(stream.ReadDoubleArray(d, 2), 2);
    EXPECT_EQ(stream.ReadFloatArray(f, 2), 2);
    stream.ReadPoint(p);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i8, 0xAB);
    EXPECT_EQ(d[1], -2.5);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_TRUE(p.Equal({3, -4}));
}

TEST(Stream, SwappedArrayWriteLeavesTheCallersArrayAlone)
{
    TMemoryStream stream;
    stream.SetByteOrder(1);
    // The const array must not be swapped in place; the bytes 1, 2, 3, 4 show that the swap still
    // reached the stream.
    const int16_t values[2] = {0x0102, 0x0304};
    stream.WriteInt16Array(values, 2);
    EXPECT_EQ(values[0], 0x0102);
    EXPECT_EQ(values[1], 0x0304);
    EXPECT_EQ(stream.bytes, (Bytes{1, 2, 3, 4}));
}

TEST(Stream, ShortReadsAtTheEndKeepWhatDidNotArrive)
{
    // Six bytes hold one whole 32-bit value and half of another, so the array read answers 1, the
    // count of complete values.
    TMemoryStream stream(Bytes{1, 0, 0, 0, 2, 0});
    int32_t values[3] = {9, 9, 9};
    EXPECT_EQ(stream.ReadInt32Array(values, 3), 1);
    EXPECT_EQ(values[0], 1);

    // Fewer than four bytes are left, so the variable keeps its old value; callers can set a
    // default before reading. The rectangle below behaves the same way.
    int32_t value = 0x55555555;
    stream.ReadInt32(&value);
    EXPECT_EQ(value, 0x55555555);

    TRect rect{1, 2, 3, 4};
    stream.ReadRect(rect);
    EXPECT_TRUE(rect.Equal(TRect{1, 2, 3, 4}));
}

TEST(Stream, EmptyStringIsFourZeroBytes)
{
    TMemoryStream stream;
    stream.WriteString(TStr());
    EXPECT_EQ(stream.bytes, (Bytes{0, 0, 0, 0}));
    // Starting from "old" shows that an empty stored string replaces the previous text.
    TStr text = MakeStr("old");
    stream.ReadString(text);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(Stream, StringsAreStoredAsUtf8AndReadBackAsWritten)
{
    struct Case {
        const char* text;
        Bytes stored; // the length word is filled in below
    };
    // A byte that is not valid UTF-8 is stored as the code U+DC00 plus the byte: E9 becomes
    // U+DCE9, which is ED B3 A9 in UTF-8. Text that already contains such a sequence has its three
    // bytes escaped one by one, giving nine, as otherwise it would read back as the single byte
    // E9.
    const Case cases[] = {
        {"Kick", {0, 0, 0, 0, 'K', 'i', 'c', 'k'}},
        {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", {0, 0, 0, 0, 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, ' ', 0xE2, 0x82, 0xAC}},
        // "/a/Ã©": as Windows-1252 bytes it would read back as "/a/é".
        {"/a/\xC3\x83\xC2\xA9", {0, 0, 0, 0, '/', 'a', '/', 0xC3, 0x83, 0xC2, 0xA9}},
        // Bytes that are not UTF-8 (a name from a Latin-1 disk, a lone
        // continuation byte, an encoded surrogate) travel escaped, byte for byte.
        {"/a/\xE9", {0, 0, 0, 0, '/', 'a', '/', 0xED, 0xB3, 0xA9}},
        {"\x80x", {0, 0, 0, 0, 0xED, 0xB2, 0x80, 'x'}},
        {"\xED\xB3\xA9", {0, 0, 0, 0, 0xED, 0xB3, 0xAD, 0xED, 0xB2, 0xB3, 0xED, 0xB2, 0xA9}},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.WriteString(MakeStr(c.text));
        Bytes expected = c.stored;
        // The length word counts the text without its own four bytes; one byte is enough for these
        // short cases.
        expected[0] = static_cast<unsigned char>(expected.size() - 4);
        EXPECT_EQ(stream.bytes, expected) << c.text;
        TStr back;
        stream.ReadString(back);
        EXPECT_EQ(back.Std(), c.text);
    }
}

TEST(Stream, ForeignTextReadsMacRomanAndWidensLineEnds)
{
    // Ä ä Ö ö Ü ü ß in Mac Roman, then "a\nb".
    const Bytes stored = StoredString({0x80, 0x8A, 0x85, 0x9A, 0x86, 0x9F, 0xA7, 'a', '\n', 'b'});

    TMemoryStream foreign(stored);
    foreign.SetForeignText(1);
    TStr text;
    foreign.ReadString(text);
    // The literal is split before the "a" because a hex escape would otherwise take it in as
    // another digit.
    EXPECT_EQ(text.Std(), "\xC3\x84\xC3\xA4\xC3\x96\xC3\xB6\xC3\x9C\xC3\xBC\xC3\x9F" "a\r\nb");

    TMemoryStream native(stored);
    native.ReadString(text);
    // The same bytes as Windows-1252 characters, line end untouched.
    EXPECT_EQ(text.Std(), "\xE2\x82\xAC\xC5\xA0\xE2\x80\xA6\xC5\xA1\xE2\x80\xA0\xC5\xB8\xC2\xA7" "a\nb");
}

TEST(Stream, StoredUtf8IsTakenAsIs)
{
    // The bytes are valid UTF-8, and that outranks the foreign text setting; as Mac Roman, C3 BC
    // would give two other characters.
    TMemoryStream stream(StoredString({'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F}));
    stream.SetForeignText(1);
    TStr text;
    stream.ReadString(text);
    EXPECT_EQ(text.Std(), "Gr\xC3\xBC\xC3\x9F");
}

TEST(Stream, DamagedStringLengthRaisesTheReadFailure)
{
    struct Case {
        const char* what;
        Bytes stored;
    };
    // The length is checked before the text is taken: it must lie between 0 and 9999 and fit in
    // the bytes that are left. 10 27 is 0x2710, or 10000, the first value refused.
    const Case cases[] = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"above 9999", {0x10, 0x27, 0, 0}}, // 10000
        {"beyond the end", {5, 0, 0, 0, 'a', 'b'}},
        {"length cut short", {5, 0}},
    };
    for (const Case& c : cases) {
        TMemoryStream stream(c.stored);
        TStr text = MakeStr("kept");
        EXPECT_EQ(AbortMessageOf([&] { stream.ReadString(text); }), "Error while reading memory !") << c.what;
    }

    TMemoryStream sized(Bytes(8));
    // Asking for exactly what is left passes; one byte more, or a negative count, raises the
    // failure.
    sized.RequireRemaining(8);
    EXPECT_EQ(AbortMessageOf([&] { sized.RequireRemaining(9); }), "Error while reading memory !");
    EXPECT_EQ(AbortMessageOf([&] { sized.RequireRemaining(-1); }), "Error while reading memory !");

    // The largest length accepted, 0x270F or 9999, with just as many bytes behind it.
    Bytes longest(4 + 9999, 'x');
    longest[0] = 0x0F;
    longest[1] = 0x27; // 9999
    longest[2] = longest[3] = 0;
    TMemoryStream stream(longest);
    TStr text;
    stream.ReadString(text);
    EXPECT_EQ(text.Length(), 9999);
}

TEST(Stream, StringTooLongToReadAgainRaisesTheWriteFailureAndWritesNothing)
{
    const std::string arrow = "\xE2\x86\x92"; // three bytes
    std::string arrows;
    for (int i = 0; i < 3333; ++i)
        arrows += arrow;
    struct Case {
        std::string text;
        const char* failure;
    };
    // The limit counts bytes, not characters: 3333 arrows of three bytes make 9999 and pass, while
    // one more makes 10002 and fails. An empty message stands for no failure.
    const Case cases[] = {
        {std::string(9999, 'x'), ""},
        {arrows, ""}, // 9999 bytes
        {std::string(10000, 'x'), "Error while writing memory !"},
        {arrows + arrow, "Error while writing memory !"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        EXPECT_EQ(AbortMessageOf([&] { stream.WriteString(MakeStr(c.text.c_str())); }), c.failure) << c.text.size();
        if (*c.failure) {
            // The refusal comes before the length word is written, so the stream is left without a
            // partial string.
            EXPECT_TRUE(stream.bytes.empty());
            continue;
        }
        TStr back;
        stream.ReadString(back);
        EXPECT_EQ(back.Std(), c.text);
    }
}

TEST(Stream, ArrayTooLongForOneByteCountRaisesTheStreamFailure)
{
    TMemoryStream stream(Bytes(8));
    double values[1] = {};
    // INT_MAX / 8 + 1 is 268435456, and times 8 bytes that is 2147483648, one more than an int can
    // hold. The array has a single element, so a late refusal would run past its end.
    const int tooMany = INT_MAX / 8 + 1; // refused before any value is touched
    EXPECT_EQ(AbortMessageOf([&] { stream.ReadDoubleArray(values, tooMany); }), "Error while reading memory !");
    EXPECT_EQ(AbortMessageOf([&] { stream.WriteDoubleArray(values, tooMany); }), "Error while writing memory !");
    EXPECT_EQ(stream.bytes.size(), 8u);
}

TEST(Stream, EncipheredSectionsRoundTrip)
{
    TMemoryStream stream;
    stream.BeginCryptWrite(7);
    stream.WriteInt32(0x12345678).WriteString(MakeStr("secret"));
    stream.EndCryptSection(0);
    stream.WriteInt32(1);
    // Unenciphered, the lowest byte 0x78 would come first.
    EXPECT_NE(stream.bytes[0], 0x78);

    int32_t value = 0;
    TStr text;
    // Reading needs the same number as writing and must end the section at the same place, since
    // the value after it was written plain.
    stream.BeginCryptRead(7);
    EXPECT_EQ(stream.CryptStatus(), 7);
    stream.ReadInt32(&value).ReadString(text);
    stream.EndCryptSection(0);
    EXPECT_EQ(value, 0x12345678);
    EXPECT_EQ(text.Std(), "secret");
    stream.ReadInt32(&value);
    EXPECT_EQ(value, 1);
}

TEST(Stream, AbstractErrorReportsItsTitleAndNoDescription)
{
    // The recorder has to exist before Report runs in order to catch the message.
    TMessageRecorder recorder;
    TAbstractError error(MakeStr("Network Error"));
    error.Report();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Network Error: no description available"});
}
