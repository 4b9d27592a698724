// Reading and writing tables: the binary table form and text files of numbers.
#include "model/modules/table.h"

#include "base/clocale.h"
#include "base/file.h"
#include "base/filemessages.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "model/modules/soundlayer.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// Thirteen header words (52 bytes) and two axis unit records of nine words each (72 bytes) make
// 124.
constexpr int kHeaderBytes = 124;
// The tempo of the X units of a table made from a sound file.
constexpr float kAudioTableTempo = 120.0f;
// Cells moved per stream call; progress is reported after each run.
constexpr int kCellRun = 10000;

// The fields of a table header, read aside before anything reaches the table.
struct TTableHeader : TTableSettings {
    int32_t byteOrder = 0;
    // WriteTableFile stores 0 here; Read takes the word in to keep its place in the stream but
    // does not test it.
    int32_t zero = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The field order must match WriteTableFile word for word. The byte order word is left out because
// Read needs it first, to set how these fields are decoded.
void ReadHeaderAfterByteOrder(TInOut& s, TTableHeader& h)
{
    s.ReadInt32(&h.zero).ReadInt32(&h.format).ReadInt32(&h.width).ReadInt32(&h.height);
    s.ReadInt32(&h.minimum).ReadInt32(&h.maximum).ReadInt32(&h.step).ReadInt32(&h.defaultValue);
    s.ReadInt32(&h.displayFormat).ReadInt32(&h.emptyColour).ReadInt32(&h.lowColour).ReadInt32(&h.highColour);
    h.xUnits.Read(s);
    h.yUnits.Read(s);
}

void ShowTableMessage(const char* text)
{
    ShowMessageOk(TMessage(MakeStr(text)));
}

// The last run is the remainder: 25000 cells move as 10000, 10000 and 5000.
int CellRun(int64_t done, int64_t count)
{
    return int(std::min<int64_t>(count - done, kCellRun));
}

// The stream's own byte order comes back after the table, whatever the table's was.
class TByteOrderScope {
public:
    explicit TByteOrderScope(TInOut& s) : mStream(s), mOrder(s.ByteOrder()) {}
    // Being a destructor, this also runs when a read leaves by an exception, so a caller that goes
    // on with the stream finds its own order again.
    ~TByteOrderScope() { mStream.SetByteOrder(mOrder); }

private:
    TInOut& mStream;
    int mOrder;
};

void ShowAboutFile(int messageId, IFileName& name)
{
    TMessage message{TStr(messageId)};
    message.SetArg(1, name.GetPath());
    ShowMessageOk(message);
}

void ShowCannotOpen(IFileName& name) { ShowAboutFile(kMsgCannotOpen, name); }

// The bytes a text table is read in at a time.
constexpr size_t kTextPiece = size_t(1) << 16;
// A word longer than this is no number any table would be given.
constexpr size_t kMaxNumberText = 4096;
// What separates the numbers (isspace in the C locale).
constexpr const char* kSpaces = " \t\n\v\f\r";

// The numbers of a text in C notation, up to the first word that is not a
// number, from the text's pieces in order. A piece is read up to its last
// white space; the rest waits for the next piece, the last piece is read
// whole.
class TTextNumbers {
public:
    // A number split between two pieces is joined here. After "12 3" only "12 " is scanned and "3"
    // waits; "4 5" then makes "34 5", of which "34 " is scanned. Without the wait the table would
    // get 3 and 4 instead of 34.
    void Feed(std::string_view piece, bool last)
    {
        if (mEnded)
            return;
        mPending.append(piece);
        const size_t space = mPending.find_last_of(kSpaces);
        const size_t cut = last ? mPending.size() : (space == std::string::npos ? 0 : space + 1);
        // No white space yet means the word may still grow, but only up to the length limit, so a
        // file without any spaces cannot fill the memory.
        if (cut == 0) {
            mEnded = last || mPending.size() > kMaxNumberText;
            return;
        }
        const std::string text = mPending.substr(0, cut);
        mPending.erase(0, cut);
        Scan(text.c_str());
        mEnded = mEnded || last;
    }
    bool Ended() const { return mEnded; }
    // Scan stops right after the first number above the limit, so a text that exactly fills a
    // table can be told from one that overflows it.
    bool TooMany() const { return int64_t(mNumbers.size()) > kMaxTableCells; }
    const std::vector<float>& Numbers() const { return mNumbers; }

private:
    void Scan(const char* text)
    {
        // strtof takes its decimal point from the current locale; under one that uses a comma,
        // "1.5" would be read as 1 and the scan would stop at ".5".
        TCLocaleScope cLocale;
        for (char* end = nullptr;; text = end) {
            const char* word = text + std::strspn(text, kSpaces);
            const float v = std::strtof(text, &end);
            // strtof leaves end at text when it converts nothing. For "12abc" the 12 is kept
            // first, and the next round stops here at "abc".
            if (end == text) {
                // Only white space left: the numbers go on in the next piece.
                mEnded = *word != '\0';
                return;
            }
            // The same limit applies to a word that lies whole within one piece, so the outcome
            // does not depend on where the pieces are cut.
            if (size_t(end - word) > kMaxNumberText) {
                mEnded = true;
                return;
            }
            mNumbers.push_back(v);
            if (TooMany()) {
                mEnded = true;
                return;
            }
        }
    }

    std::string mPending;
    std::vector<float> mNumbers;
    bool mEnded = false;
};

// Audio files become tables through the sample maps of the sound layer.
bool IsAudioFile(int type)
{
    return type == kFileWav || type == kFileAiff;
}

} // namespace

TProgressRange InitProgressRange(IProgress* target, int from, int to)
{
    return TProgressRange{target, from, to};
}

// The title for an unnamed table is complete in itself, while the verb is put before the file
// name.
void TRealArray::BeginCellProgress(const char* unnamedTitle, const char* verb)
{
    SetTitle(mFileName.IsEmpty() ? MakeStr(unnamedTitle) : MakeStr(verb) + mFileName + MakeStr("..."));
}

// Only full runs are reported, and the progress display opens at the first of them. A table of
// 25000 cells shows 40 and 80 percent; one below 10000 cells never opens it.
void TRealArray::ReportCells(int64_t done, int64_t count)
{
    if (done % kCellRun != 0)
        return;
    if (done == kCellRun)
        OpenProgress(true);
    SetPercent(float(double(done) / double(count) * 100.0));
}

// Writes header, axis units and cells in the order Read expects, both for table files and for
// tables embedded in a module record. It leaves the modified and unsaved flags alone; SaveToFile
// clears them once the file is written.
void TRealArray::WriteTableFile(TInOut& s)
{
    BeginCellProgress("Saving Table File... ", "Saving ");
    s.WriteInt32(s.ByteOrder()).WriteInt32(0).WriteInt32(mFormat).WriteInt32(GetWidth()).WriteInt32(GetHeight());
    // Float fields travel as their bit patterns in 32-bit words, so they come back exactly and
    // follow the stream's byte order like the integers.
    s.WriteInt32(std::bit_cast<int32_t>(mMinimum)).WriteInt32(std::bit_cast<int32_t>(mMaximum));
    s.WriteInt32(std::bit_cast<int32_t>(mStep)).WriteInt32(std::bit_cast<int32_t>(mDefault));
    s.WriteInt32(mDisplayFormat).WriteInt32(int32_t(mEmptyColour)).WriteInt32(int32_t(mLowColour));
    s.WriteInt32(int32_t(mHighColour));
    mXUnits.Write(s);
    mYUnits.Write(s);
    const int64_t count = mpCells->Count();
    for (int64_t done = 0; done < count;) {
        const int run = CellRun(done, count);
        s.WriteFloatArray(mpCells->values.get() + done, run);
        done += run;
        ReportCells(done, count);
    }
    CloseProgress();
}

void TRealArray::MarkSaved()
{
    mModified = false;
    mUnsaved = false;
}

// Everything is read into a local header and a separate cell block, and InstallContent takes both
// over only at the end. A stream that fails on the way therefore leaves the table's present
// content as it was.
void TRealArray::Read(TInOut& s)
{
    if (s.Remaining() < kHeaderBytes)
        s.FailRead();
    BeginCellProgress("Loading Table File... ", "Loading ");
    TByteOrderScope keepOrder(s);
    TTableHeader h;
    s.ReadInt32(&h.byteOrder);
    // Must come before any other field is read, since the rest of the table is decoded in this
    // order.
    s.SetByteOrder(h.byteOrder);
    ReadHeaderAfterByteOrder(s, h);

    if (h.format != 1) // nothing says how a table of another format is laid out
        ThrowAbort(TMessage(MakeStr("Unknown table file format!")));
    if (h.width == 0 || h.height == 0) {
        ShowTableMessage("Unable to allocate the requested amount of memory for the table!");
        return; // no cells follow
    }
    // The size is tested first and the product taken in 64 bits: 65536 by 65536 cells would
    // overflow an int. Comparing with the bytes left stops a damaged header from causing a large
    // allocation.
    if (!IsTableSizeValid(h.width, h.height) || s.Remaining() < int64_t(h.width) * h.height * 4)
        s.FailRead();
    std::unique_ptr<TTableCells> cells = TTableCells::Make(h.width, h.height, h.defaultValue);
    if (!cells)
        ShowMessageId(20001);
    // Without memory the cells are still read and dropped, which leaves the stream just behind the
    // table, where the rest of an enclosing record goes on.
    ReadCells(s, cells ? cells->values.get() : nullptr, int64_t(h.width) * h.height);
    if (!InstallContent(std::move(cells), h)) {
        ShowTableMessage("Unable to allocate the requested amount of memory for the table!");
        return;
    }
    MarkSaved();
}

// With a null cells pointer the runs go one after another into a scratch buffer of at most 10000
// floats.
void TRealArray::ReadCells(TInOut& s, float* cells, int64_t count)
{
    std::vector<float> scratch(cells ? 0 : size_t(std::min<int64_t>(count, kCellRun)));
    try {
        for (int64_t done = 0; done < count;) {
            const int run = CellRun(done, count);
            if (s.ReadFloatArray(cells ? cells + done : scratch.data(), run) != run)
                s.FailRead();
            done += run;
            ReportCells(done, count);
        }
    } catch (...) {
        // The progress display must be closed before the error travels on, as the callers do not
        // close it.
        CloseProgress();
        throw;
    }
    CloseProgress();
}

// Makes the values a table of one row. A refusal before ReplaceCells leaves the old cells in
// place.
bool TRealArray::TakeRow(const std::vector<float>& values)
{
    // Checked in 64 bits before the size is narrowed to the int that Make takes.
    if (int64_t(values.size()) > kMaxTableCells)
        return false;
    std::unique_ptr<TTableCells> cells = TTableCells::Make(int(values.size()), 1, 0.0f);
    if (!cells) {
        ShowMessageId(20001);
        return false;
    }
    std::copy(values.begin(), values.end(), cells->values.get());
    return ReplaceCells(std::move(cells));
}

// The value range follows the numbers and the smallest becomes the default: 3, -1, 2 give minimum
// -1, maximum 3 and default -1. An empty list counts as success and changes nothing.
bool TRealArray::TakeNumbers(const std::vector<float>& numbers)
{
    if (numbers.empty())
        return true;
    if (!TakeRow(numbers))
        return false;
    auto [smallest, largest] = std::minmax_element(numbers.begin(), numbers.end());
    mMaximum = *largest;
    mMinimum = *smallest;
    mDefault = *smallest;
    mModified = true;
    return true;
}

// The whole text is fed as one last piece. Text without a number succeeds and changes nothing,
// whereas ReadTextTable refuses such a file.
bool TRealArray::TakeTextNumbers(const char* text)
{
    TTextNumbers scan;
    scan.Feed(text, true);
    return !scan.TooMany() && TakeNumbers(scan.Numbers());
}

bool TRealArray::ReadTextTable(IFileName& name)
{
    const int fd = OpenRegularFile(name.GetPath().CStr(), O_RDONLY);
    if (fd < 0)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "r"), &std::fclose);
    // Once fdopen succeeds, fclose also closes the descriptor; when it fails the descriptor is
    // still owned here and has to be closed by hand.
    if (!file) {
        ::close(fd);
        return false;
    }
    // In pieces: memory follows the numbers found, never the file's size.
    TTextNumbers scan;
    std::vector<char> piece(kTextPiece);
    // Reading stops at the first word that is no number, so a large file of other content is given
    // up early. A file of exactly 65536 bytes takes a second read of 0 bytes, which releases the
    // word still waiting.
    for (bool last = false; !last && !scan.Ended();) {
        const size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
        last = n < piece.size();
        scan.Feed(std::string_view(piece.data(), n), last);
    }
    // A file without a number is no table, and nor are more numbers than a
    // table holds.
    return !scan.Numbers().empty() && !scan.TooMany() && TakeNumbers(scan.Numbers());
}

// The table to be replaced lends its unit, tempo and ticks per beat, while the rate comes from the
// sound file.
bool TRealArray::LoadAudioFile(IFileName& name, const TRealArray* replaced)
{
    ISoundLayer* sounds = GetSoundLayer();
    std::vector<float> frames;
    float rate = 0.0f;
    if (!sounds || !sounds->ReadSoundFrames(name, frames, rate) || frames.empty() || !TakeRow(frames))
        return false;
    mMinimum = -1.0f;
    mMaximum = 1.0f;
    mDefault = 0.0f;
    mStep = 0.0f;
    mDisplayFormat = kNumeric;
    mXUnits.SetSamplesPerSec(rate);
    if (replaced) {
        // A copy is needed because Reload passes this same table, so the setters below change the
        // object the values come from.
        const TParamUnitsParams units = replaced->mXUnits;
        mXUnits.SetTicksPerBeat(units.GetTicksPerBeat());
        mXUnits.SetUnit(units.GetUnit());
        mXUnits.SetTempo(units.GetTempo());
    } else {
        mXUnits.SetUnit(TParamUnitsParams::kMilliseconds);
        // SetTempo also derives the tick length from the new rate: at 48000 frames a second and 24
        // ticks per beat, tempo 120 gives 1000 samples per tick.
        mXUnits.SetTempo(kAudioTableTempo);
    }
    mModified = true;
    return true;
}

// All rows go out one after another as a single run of frames, so 100 by 3 cells become 300
// frames. Only the unsaved flag is cleared; the file name and the modified flag stay.
bool TRealArray::SaveAsAudioFile(IFileName& name)
{
    ISoundLayer* sounds = GetSoundLayer();
    const TTableCells& cells = Cells();
    const int64_t count = int64_t(cells.width) * cells.height;
    if (!sounds || count > INT32_MAX)
        return false;
    // Sound files carry whole rates: the nearest is kept.
    if (!sounds->WriteSoundFrames(name, cells.values.get(), int(count), std::round(mXUnits.GetSamplesPerSec())))
        return false;
    mUnsaved = false;
    return true;
}

// The file type picks the reader. An error thrown while a table file is read passes on to the
// caller, unlike in LoadTableFile, which shows it.
void TRealArray::Reload()
{
    if (mFileName.IsEmpty()) {
        ShowTableMessage("Can't reload an unnamed file!");
        return;
    }
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return;
    name->SetPath(mFileName);
    if (name->GetType() == kFileTable) {
        EPtr<IFile> file(NewFile());
        if (!file)
            return;
        file->OpenRead(name.Get(), 0);
        Read(*file);
        file->Close();
    } else if (name->GetType() == kFileText) {
        if (!ReadTextTable(*name))
            ShowCannotOpen(*name);
    } else if (IsAudioFile(name->GetType())) {
        LoadAudioFile(*name, this);
    } else {
        ShowMessageId(20014);
    }
}

bool TRealArray::SaveToFile(IFileName& name)
{
    if (IsAudioFile(name.GetType()))
        return SaveAsAudioFile(name);
    if (name.GetType() != kFileTable)
        return false;
    // Name and flags change only after the write has returned, so a write that throws leaves the
    // table under its old name and still marked as unsaved.
    SaveFileReplacing(name, [this](IFile& file) { WriteTableFile(file); });
    mFileName = name.GetPath();
    MarkSaved();
    return true;
}

void TRealArray::Save()
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return;
    if (mFileName.IsEmpty()) {
        if (!name->AskSave(MakeStr("Save Table File"), TableFolder(), kFilterTableSaveFiles))
            return;
    } else {
        name->SetPath(mFileName);
    }
    // SaveToFile refuses other types, so a table that was read from a text file is saved as a
    // table file.
    if (name->GetType() != kFileTable && !IsAudioFile(name->GetType()))
        name->SetType(kFileTable);
    if (name->GetFolder().IsEmpty())
        name->SetFolder(TableFolder()->GetFolder());
    if (!SaveToFile(*name))
        ShowAboutFile(kMsgCannotWrite, *name);
}

// A table already live under the path is shared by adding a user; otherwise a new one is made and
// filled by file type. Null means that nothing was attached and that the user has been told.
TRealArray* TRealArray::LoadTableFile(IFileName& name, TSModul* module)
{
    const TStr path = name.GetPath();
    TRealArray* table = FindTableByPath(path);
    if (table) {
        table->AddUser(module);
    } else {
        table = NewObject<TRealArray>();
        if (!table) {
            ShowCannotOpen(name);
            return nullptr;
        }
        const int type = name.GetType();
        bool loaded = true;
        if (type == kFileTable) {
            try {
                EPtr<IFile> file(NewFile());
                if (!file)
                    RaiseError(20001);
                file->OpenRead(&name, 0);
                table->Read(*file);
                file->Close();
            } catch (...) {
                // The table has no user yet, so nothing else would delete it.
                delete table;
                ShowCaughtError();
                return nullptr;
            }
        } else if (type == kFileText || IsAudioFile(type)) {
            // The module's present table passes its axis units on to the one that takes its place.
            loaded = type == kFileText ? table->ReadTextTable(name) : table->LoadAudioFile(name, module ? module->mpTable.load() : nullptr);
            if (!loaded) {
                delete table;
                ShowCannotOpen(name);
                return nullptr;
            }
        } else {
            ShowMessageId(20014);
            loaded = false; // attached empty, without a name or a user entry
        }
        if (loaded) {
            table->mFileName = path;
            table->AddUser(module);
        }
    }
    table->AttachTo(module);
    // TakeNumbers and LoadAudioFile leave the modified flag set, so it is cleared for a table that
    // has just come from its file.
    table->SetModified(false);
    table->mUnsaved = false;
    return table;
}

// Null stands both for a cancelled dialog and for a failed load.
TRealArray* TRealArray::OpenTableFileDialog(TSModul* module)
{
    EPtr<IFileName> name(NewFileName());
    if (!name || !name->AskOpen(MakeStr("Open Table File"), TableFolder(), kFilterTableFiles))
        return nullptr;
    return LoadTableFile(*name, module);
}

// Asks for a name even when the table has one. Unlike Save it does not change the chosen type, so
// a type SaveToFile refuses ends in the message.
void TRealArray::SaveTableFileDialog()
{
    EPtr<IFileName> name(NewFileName());
    if (!name || !name->AskSave(MakeStr("Save Table File"), TableFolder(), kFilterTableSaveFiles))
        return;
    if (!SaveToFile(*name))
        ShowAboutFile(kMsgCannotWrite, *name);
}

} // namespace qv
