// Module trees written to memory and read back: a tree with every module type
// of the catalogue, and the reading of bytes into a fresh tree.
#pragma once

#include "base/memorystream.h"
#include "base/message.h"
#include "base/messagerecorder.h"
#include "instrfixture.h"
#include "model/files/ensfile.h"
#include "model/modules/viewparams.h"

#include <memory>
#include <vector>

namespace qv {

using TBytes = std::vector<unsigned char>;

class FileTest : public InstrTest {
protected:
    TMessageRecorder messages; // refused files say so
    std::unique_ptr<TInstrTree> NewTree() { return std::make_unique<TInstrTree>(host, owned); }

    static TBytes Write(TSModul& top, bool withSerials = false)
    {
        TMemoryStream s;
        WriteFileSignature(s);
        TModuleFileWriter writer(s, withSerials);
        writer.WriteTree(top);
        return s.bytes;
    }

    // Reads a module file's bytes into a fresh child of a fresh tree's top,
    // as loading an instrument or macro does (voice settings applied
    // afterwards); the child is tree->top->mpChildren[0].
    std::unique_ptr<TInstrTree> Read(const TBytes& bytes)
    {
        auto tree = NewTree();
        TSModul* top = tree->top;
        TSModul* child = new TSModul(tree.get(), top);
        top->mpChildren[top->mNumChildren++] = child;
        TMemoryStream s(bytes);
        ReadFileSignature(s, "instrument");
        TModuleFileReader reader(s, 1);
        reader.ReadTree(*child);
        child->ApplyVoiceSettings();
        return tree;
    }
    static TSModul* ReadRoot(TInstrTree& tree) { return tree.top->mpChildren[0]; }

    // The id of the error a read raised; 0 when it succeeded.
    int ReadError(const TBytes& bytes)
    {
        try {
            Read(bytes);
        } catch (const TAbortError&) {
            return -1;
        } catch (const TError&) {
            return LastErrorId();
        }
        return 0;
    }
};

// Every module type the catalogue knows, in macros of an instrument of the
// top module, besides the old types a reader converts.
inline void InsertEveryType(TInstrTree& ens, TSModul* parent)
{
    TSModul* holder = nullptr;
    for (const TCatalogueEntry& e : AllCatalogueEntries()) {
        const bool container = e.category == kCategoryMacro || e.category == kCategoryInstrument ||
                               e.category == kCategoryInTerminal || e.category == kCategoryOutTerminal;
        const TModuleType type{e.category, e.number};
        const bool converted = type == types::kOldSawtooth || type == types::kOldComment || type == types::kOldGate;
        if (container || converted)
            continue;
        if (!holder || holder->mNumChildren >= 90)
            holder = ens.Insert(parent, types::kMacro);
        ens.Insert(holder, type);
    }
}

} // namespace qv
