// Every completed frame is kept as a section of the raw section file, from
// which the section scroll bar and the export read it back.
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "app/MainUnit.h"
#include "core/RawSectionStore.h"
#include "ui/UserPrompts.h"

bool TMainFrm::SaveRawImage(const std::string& FileName, int iSection)
{
    // NumZSectionsAvailable counts the sections of this scan that lie whole in the
    // file, so the section scroll bar and the export never read a section that was
    // not stored: after a failed write the file's header still describes the
    // sections before it (or an earlier scan), and its block holds left-overs.
    const int stored = NumZSectionsAvailable;
    std::string error;
    bool saved = false;
    if (iSection > stored) {
        // A section after one that was lost would leave a hole the header cannot show.
        error = "Raw image section " + std::to_string(iSection + 1) + " not saved to " + FileName +
                ": section " + std::to_string(stored + 1) + " before it could not be saved.";
    } else {
        RawSectionHeader header;
        header.NumSections = std::max(stored, iSection + 1);
        header.NumPMTChannels = NumPMTChannels;
        header.FrameWidth = FrameWidth;
        header.FrameHeight = FrameHeight;
        header.iScanZoom = iScanZoom;
        header.ScanArea = ScanArea;
        header.ZStep = ZStep;
        std::vector<const std::int16_t*> images;
        for (int ch = 0; ch < NumPMTChannels; ++ch) images.push_back(pImageBuf[ch].data());
        saved = ::SaveRawImage(FileName, iSection, header, images, error);
        if (saved) NumZSectionsAvailable = header.NumSections;
    }
    const int shown = std::max(NumZSectionsAvailable, iSection + 1);
    scZSection->blockSignals(true);
    scZSection->setMaximum(std::max(NumZSectionsAvailable, 1) - 1);
    scZSection->setValue(iSection);
    scZSection->blockSignals(false);
    lbZSection->setText(QString::asprintf("Section %d/%d", iSection + 1, shown));
    UnsavedRawImage = rbHRScan->isChecked();
    // Say it once per scan: the scan goes on, but the user must know the
    // frames are not being kept.
    if (!saved && !rawSaveFailureReported_) {
        rawSaveFailureReported_ = true;
        meStatus->appendPlainText(QString::fromStdString(error));
        Prompts().ShowMessage(QString::fromStdString(error));
    }
    return saved;
}

bool TMainFrm::LoadRawImage(const std::string& FileName, int iSection)
{
    RawSection section;
    std::string error;
    if (!::LoadRawImage(FileName, iSection, section, error)) {
        meStatus->appendPlainText(QString::fromStdString(error));
        Prompts().ShowMessage(QString::fromStdString(error));
        return false;
    }
    NumZSections = section.Header.NumSections;
    NumPMTChannels = section.Header.NumPMTChannels;
    FrameWidth = section.Header.FrameWidth;
    FrameHeight = section.Header.FrameHeight;
    iScanZoom = section.Header.iScanZoom;
    ScanArea = section.Header.ScanArea;
    ZStep = section.Header.ZStep;
    for (int ch = 0; ch < MaxChannels; ++ch) {
        if (ch < NumPMTChannels) pImageBuf[ch] = std::move(section.Images[ch]);
        else pImageBuf[ch].clear();
    }
    return true;
}
