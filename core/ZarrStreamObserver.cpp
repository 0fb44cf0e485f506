#include "core/ZarrStreamObserver.h"

void ZarrStreamObserver::SectionStored(int section, int sectionsAvailable)
{
    face_.SectionStored(section, sectionsAvailable);
    // A section the raw file could not keep is not in the store either; after
    // the first failure the store keeps what it had.
    if (!streaming_ || !error_.empty() || section >= sectionsAvailable) return;
    if (!stream_.Write(section, error_) && error_.empty()) error_ = "The store could not be written";
}
