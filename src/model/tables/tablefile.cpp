// Reading and writing tables: the binary table form and text files of numbers.
#include "model/tables/table.h"

#include "base/clocale.h"
#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "model/files/soundlayer.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv {

namespace {

// The fields read one by one, from byteOrder to highColour, are thirteen 32-bit words and take 52
// of these bytes; the two unit records read after them use the rest.
constexpr int kHeaderBytes = 124;
// The tempo of the X units of a table made from a sound file.
constexpr float kAudioTableTempo = 120.0f;
// Cells moved per stream call; progress is reported after each run.
constexpr int kCellRun = 10000;

// The fields of a table header, read aside before anything reaches the table.
struct TTableHeader : TTableSettings {
    int32_t byteOrder = 0;
    // Read only to move the stream on; its value is never looked at. WriteTableFile puts 0 here.
    int32_t zero = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The order of the reads is the file layout and must match WriteTableFile word for word. The byte
// order word is not read here, because it must already be in force on the stream when the first of
// these fields is read.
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

// The size of the next run, at most kCellRun: 25000 cells go as 10000, 10000 and 5000. Readers and
// writers pass the same done on to ReportCells, whose test counts on runs of this size.
int CellRun(int64_t done, int64_t count)
{
    return int(std::min<int64_t>(count - done, kCellRun));
}

// The stream's own byte order comes back after the table, whatever the table's was.
class TByteOrderScope {
public:
    explicit TByteOrderScope(TInOut& s) : mStream(s), mOrder(s.ByteOrder()) {}
    // Being a destructor, this also covers the early returns of Read and an exception thrown in
    // the middle of a table.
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

// "Cannot open $1 !"
void ShowCannotOpen(IFileName& name) { ShowAboutFile(20070, name); }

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

// LoadTableFile sets mFileName only after its read has succeeded, so a first load shows
// unnamedTitle, while Reload and a save under a known name show that name after the verb.
void TRealArray::BeginCellProgress(const char* unnamedTitle, const char* verb)
{
    SetTitle(mFileName.IsEmpty() ? MakeStr(unnamedTitle) : MakeStr(verb) + mFileName + MakeStr("..."));
}

// The progress display opens at the first full run, so a table of fewer than 10000 cells never
// shows one. With 25000 cells it opens at 10000 with 40 percent, moves to 80 at 20000, and the
// last run of 5000 reports nothing because 25000 is no multiple of kCellRun.
void TRealArray::ReportCells(int64_t done, int64_t count)
{
    if (done % kCellRun != 0)
        return;
    if (done == kCellRun)
        OpenProgress(true);
    SetPercent(float(double(done) / double(count) * 100.0));
}

// The stream's byte order goes first so that Read can switch to it before the other fields. Floats
// of the header are written as their bit patterns in 32-bit words. The modified flags are left
// alone; SaveToFile clears them once the whole file is written.
void TRealArray::WriteTableFile(TInOut& s)
{
    BeginCellProgress("Saving Table File... ", "Saving ");
    s.WriteInt32(s.ByteOrder()).WriteInt32(0).WriteInt32(mFormat).WriteInt32(GetWidth()).WriteInt32(GetHeight());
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

// Everything is read aside, header into h and cells into a new TTableCells, and reaches the table
// only through InstallContent. Until then a failure leaves the table with its old cells and
// settings.
void TRealArray::Read(TInOut& s)
{
    if (s.Remaining() < kHeaderBytes)
        s.FailRead();
    BeginCellProgress("Loading Table File... ", "Loading ");
    TByteOrderScope keepOrder(s);
    TTableHeader h;
    s.ReadInt32(&h.byteOrder);
    // From here on the header fields and the cells are read in the order the table was written
    // with; keepOrder puts the previous one back.
    s.SetByteOrder(h.byteOrder);
    ReadHeaderAfterByteOrder(s, h);

    if (h.format != 1) // nothing says how a table of another format is laid out
        ThrowAbort(TMessage(MakeStr("Unknown table file format!")));
    if (h.width == 0 || h.height == 0) {
        ShowTableMessage("Unable to allocate the requested amount of memory for the table!");
        return; // no cells follow
    }
    // The size is tested first, so the byte count is worked out only for a size a table can take.
    // A 1000 × 2 table needs 8000 bytes left in the stream; asking before the allocation keeps a
    // short file with a huge header from claiming memory.
    if (!IsTableSizeValid(h.width, h.height) || s.Remaining() < int64_t(h.width) * h.height * 4)
        s.FailRead();
    std::unique_ptr<TTableCells> cells = TTableCells::Make(h.width, h.height, h.defaultValue);
    if (!cells)
        ShowMessageId(20001);
    // Without memory for the cells they are still read, into a scratch buffer, so that the stream
    // ends up behind the table for whatever follows it.
    ReadCells(s, cells ? cells->values.get() : nullptr, int64_t(h.width) * h.height);
    if (!InstallContent(std::move(cells), h)) {
        ShowTableMessage("Unable to allocate the requested amount of memory for the table!");
        return;
    }
    MarkSaved();
}

void TRealArray::ReadCells(TInOut& s, float* cells, int64_t count)
{
    // Used only when cells is null: one run long, and overwritten by each run.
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
        // A failed read must not leave the progress display open; the same exception then goes on
        // to the caller.
        CloseProgress();
        throw;
    }
    CloseProgress();
}

// Makes the values a table one row high. Range, default and units stay as they are, so callers set
// them after a true answer. Both callers turn away an empty vector before coming here.
bool TRealArray::TakeRow(const std::vector<float>& values)
{
    // Tested in 64 bits before the size is narrowed to int below.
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

// Reads numbers separated by white space up to the first thing that is not one: "1 2.5 x 3" gives
// two cells, range 1 to 2.5 and default 1. Text that holds no number at its start answers true and
// changes nothing.
bool TRealArray::TakeTextNumbers(const char* text)
{
    std::vector<float> numbers;
    {
        // strtof follows the decimal sign of the current locale; where that is a comma, "2.5"
        // would give 2 and end the list at the point. The block ends the scope before TakeRow can
        // show a message.
        TCLocaleScope cLocale;
        for (char* end = nullptr;; text = end) {
            float v = std::strtof(text, &end);
            // strtof leaves end at the start when it converts nothing, which is also how the end
            // of the text shows.
            if (end == text)
                break;
            numbers.push_back(v);
        }
    }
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

bool TRealArray::ReadTextTable(IFileName& name)
{
    std::FILE* file = std::fopen(name.GetPath().CStr(), "r");
    if (!file)
        return false;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    // The text is passed as a C string, so a zero byte in the file ends it.
    return TakeTextNumbers(text.c_str());
}

bool TRealArray::LoadAudioFile(IFileName& name, const TRealArray* replaced)
{
    ISoundLayer* sounds = GetSoundLayer();
    std::vector<float> frames;
    float rate = 0.0f;
    // The tests run left to right and TakeRow comes last, so the settings below change only once
    // the new cells are in.
    if (!sounds || !sounds->ReadSoundFrames(name, frames, rate) || frames.empty() || !TakeRow(frames))
        return false;
    mMinimum = -1.0f;
    mMaximum = 1.0f;
    mDefault = 0.0f;
    mStep = 0.0f;
    mDisplayFormat = kNumeric;
    mXUnits.SetSamplesPerSec(rate);
    if (replaced) {
        // A copy, because Reload passes this very table as replaced and the setters below write to
        // its mXUnits. The rate stays that of the file; ticks per beat, unit and tempo are carried
        // over from the replaced table.
        const TParamUnitsParams units = replaced->mXUnits;
        mXUnits.SetTicksPerBeat(units.GetTicksPerBeat());
        mXUnits.SetUnit(units.GetUnit());
        mXUnits.SetTempo(units.GetTempo());
    } else {
        mXUnits.SetUnit(TParamUnitsParams::kMilliseconds);
        mXUnits.SetTempo(kAudioTableTempo);
    }
    mModified = true;
    return true;
}

// All rows go out as one run of frames, so a 100 × 2 table becomes 200 frames. The count must fit
// the int that WriteSoundFrames takes, and a fractional rate such as 44100.7 is cut to 44100.
bool TRealArray::SaveAsAudioFile(IFileName& name)
{
    ISoundLayer* sounds = GetSoundLayer();
    const TTableCells& cells = Cells();
    const int64_t count = int64_t(cells.width) * cells.height;
    if (!sounds || count > INT32_MAX)
        return false;
    if (!sounds->WriteSoundFrames(name, cells.values.get(), int(count), std::trunc(mXUnits.GetSamplesPerSec())))
        return false;
    mUnsaved = false;
    return true;
}

// Reads the file again into this same object, so its users keep their table and no user entry is
// added. The type of the stored path picks the reader.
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
        ReadTextTable(*name);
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
    SaveFileReplacing(name, [this](IFile& file) { WriteTableFile(file); });
    // Reached only when the file was written: an exception from the line above leaves the name and
    // the flags as they were. The audio branch does not take over the name.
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
    // SaveToFile writes only table and audio files, so a table that came from a text file is saved
    // as a table file.
    if (name->GetType() != kFileTable && !IsAudioFile(name->GetType()))
        name->SetType(kFileTable);
    if (name->GetFolder().IsEmpty())
        name->SetFolder(TableFolder()->GetFolder());
    if (!SaveToFile(*name))
        ShowAboutFile(20074, *name); // "Error while writing $1 !"
}

// A table already loaded from this path is shared: the module becomes one more user of it.
// Otherwise a new table is filled first and gets its name and user only after success, so a failed
// one can simply be deleted.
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
                delete table;
                throw;
            }
        } else if (type == kFileText || IsAudioFile(type)) {
            // The module's present table, still attached at this point, lends its X units to the
            // one from the audio file. Without a module or a table, LoadAudioFile uses
            // milliseconds at kAudioTableTempo.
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
    // TakeTextNumbers and LoadAudioFile set mModified, which a load must not leave behind.
    table->SetModified(false);
    table->mUnsaved = false;
    return table;
}

TRealArray* TRealArray::OpenTableFileDialog(TSModul* module)
{
    EPtr<IFileName> name(NewFileName());
    if (!name || !name->AskOpen(MakeStr("Open Table File"), TableFolder(), kFilterTableFiles))
        return nullptr;
    return LoadTableFile(*name, module);
}

// Unlike Save, this asks even when the table has a name, and it does not change the chosen type:
// one that SaveToFile does not write ends in the message.
void TRealArray::SaveTableFileDialog()
{
    EPtr<IFileName> name(NewFileName());
    if (!name || !name->AskSave(MakeStr("Save Table File"), TableFolder(), kFilterTableSaveFiles))
        return;
    if (!SaveToFile(*name))
        ShowAboutFile(20074, *name); // "Error while writing $1 !"
}

} // namespace qv
