/*
 * Brings a streamed store to its final name, whole or partial. Sections arrive through the
 * observer while the scan runs; each way of ending first drains that observer, then completes or
 * discards the stream. A commit moves the store from its temporary name and marks it as committed,
 * which keeps the last clean-up step from touching it again.
 */
#include "cli/AcquireStoreOutput.h"

#include <QFileInfo>

#include "cli/AcquireOutputs.h"
#include "cli/ConsoleLines.h"
#include "core/Formatted.h"
#include "files/ZarrStoreFolder.h"

AcquireStoreOutput::AcquireStoreOutput(std::string store, bool overwrite, const std::string& rawFileName,
                                       ScanObserver& face, std::function<void(bool, const std::string&)> print)
    : store_(std::move(store)), overwrite_(overwrite), face_(face), print_(std::move(print)),
      stream_(rawFileName, kestrava::zarr::TemporaryStoreBeside(store_)), observer_(face, stream_)
{
    // The store carries the name asked for inside, not the temporary one it is written under.
    stream_.SetName(QFileInfo(QString::fromStdString(store_)).fileName().toStdString());
}

bool AcquireStoreOutput::MayWrite(std::string& reason) const
{
    return CheckStoreOutput(store_, overwrite_, reason) == OutputCheck::Writable;
}

bool AcquireStoreOutput::Save(int sections, std::string& reason)
{
    // The scan may have ended before its sections streamed (none are missing otherwise).
    observer_.Drain();
    // Each step runs only if the one before succeeded. Permission is asked again, as an entry may
    // have appeared during the scan. On failure the store stays uncommitted, so KeepUnsaved can
    // still keep it.
    return MayWrite(reason) && stream_.CatchUp(sections, reason) && stream_.Finish(reason) &&
           CommitAs(store_, "File saved", reason);
}

void AcquireStoreOutput::SavePartial(int sections)
{
    observer_.Drain();
    std::string error = StreamError();
    // After a stream error no catching up is tried; what was already stored is kept all the same.
    if (error.empty() && !stream_.CatchUp(sections, error)) face_.Alert(error);
    if (stream_.Sections() < 1) {
        print_(false, "kestrava: no whole section was acquired; nothing was saved");
        kestrava::zarr::RemoveStore(stream_.Folder());
        return;
    }
    print_(false, Formatted("kestrava: the %d whole section(s) kept are saved as a partial result, not under the "
                            "name asked for",
                            stream_.Sections()));
    CommitPartial();
}

void AcquireStoreOutput::KeepUnsaved()
{
    observer_.Drain();
    // Does nothing after a successful commit or when no store was begun.
    if (committed_ || !kestrava::zarr::IsStore(stream_.Folder())) return;
    if (stream_.Sections() < 1) return kestrava::zarr::RemoveStore(stream_.Folder());
    CommitPartial();
}

// The store is named inside by the partial name it takes.
void AcquireStoreOutput::CommitPartial()
{
    // The name is chosen and set before the attributes are finished, and the commit comes last.
    const std::string partial = PartialStoreName(store_, ExistingPath);
    stream_.SetName(QFileInfo(QString::fromStdString(partial)).fileName().toStdString());
    FinishAttributes();
    std::string error;
    if (!CommitAs(partial, "Partial result saved", error)) face_.Alert(error);
}

bool AcquireStoreOutput::CommitAs(const std::string& name, const std::string& doneLine, std::string& error)
{
    if (!kestrava::zarr::CommitStore(stream_.Folder(), name, error)) return false;
    // Set only on success, so a failed commit can still be picked up by KeepUnsaved.
    committed_ = true;
    face_.StatusLine(doneLine);
    print_(true, "saved: " + name);
    return true;
}

// Without its final attributes a store is still whole: they lag by at most half its sections.
void AcquireStoreOutput::FinishAttributes()
{
    observer_.Drain();
    // A failure is told but does not stop the commit that follows.
    if (std::string error; !stream_.Finish(error)) face_.Alert(error);
}
