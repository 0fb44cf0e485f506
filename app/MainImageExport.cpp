// Export: the sections of the last acquisition, read back from the raw section
// file, written as 16-bit TIFF files (one series per channel), and optionally
// handed to ImageJ.
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>

#include "core/ExportFileNames.h"
#include "app/MainUnit.h"
#include "files/SafeFileWrite.h"
#include "ui/UserPrompts.h"

namespace {

// Any entry counts, not only regular files: a folder of that name cannot be
// written, and writing through a link of that name would land elsewhere.
bool PathExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// First of the names that already exists, or "" when none does.
std::string FirstExisting(const std::vector<std::string>& files)
{
    const auto found = std::find_if(files.begin(), files.end(), PathExists);
    return found == files.end() ? std::string() : *found;
}

// One ImageJ per file, started without a shell so no file name is ever
// interpreted; what ImageJ then does is its own business.
void OpenInImageJ(const std::string& imageJPath, const std::vector<std::string>& files)
{
    if (!QFileInfo(QString::fromStdString(imageJPath)).isFile()) return;
    for (const std::string& file : files)
        QProcess::startDetached(QString::fromStdString(imageJPath), {QString::fromStdString(file)});
}

} // namespace

void TMainFrm::mnSaveImageClick() { SaveImage(false); }

void TMainFrm::SavetoImageJ1Click() { SaveImage(true); }

ExportLayout TMainFrm::CurrentExportLayout() const
{
    ExportLayout layout;
    for (int ch = 0; ch < NumPMTChannels; ++ch) layout.ChannelNames.push_back(ImageNames[ch]);
    layout.NumSections = NumZSectionsAvailable;
    layout.MultiPage = SaveAsMultipageTIFF;
    return layout;
}

std::string TMainFrm::SectionFileName(const std::string& FileName, int iChannel, int iSection) const
{
    return ::SectionFileName(FileName, ImageNames[iChannel], iSection, CurrentExportLayout().NumberedSections());
}

bool TMainFrm::SaveImage(bool OpenImageJ)
{
    ExportedFiles.clear();
    // Nothing acquired yet: saying "File saved" over no file would mislead.
    if (NumZSectionsAvailable < 1 || NumPMTChannels < 1) {
        Prompts().ShowMessage("No image to save");
        return false;
    }
    const ExportLayout layout = CurrentExportLayout();
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const std::string proposed = ProposedExportName(SaveDirectory, today, layout, PathExists);
    const QString chosen = Prompts().ChooseSaveFile("Save Image", QString::fromStdString(SaveDirectory),
                                                    QString::fromStdString(NameOf(proposed)),
                                                    "TIFF files (*.tif);;All files (*)");
    if (chosen.isEmpty()) return false;

    const std::string base = ExportBaseName(chosen.toStdString());
    SaveDirectory = FolderOf(base);
    const std::vector<std::string> files = ExportFiles(base, layout);
    const std::string existing = FirstExisting(files);
    if (!existing.empty()
        && !Prompts().AskYesNo(QString::asprintf("File %s already exists! Do you want to overwrite it? ",
                                                 existing.c_str()))) {
        return false;
    }
    if (!WriteExportFiles(base)) return false;
    if (OpenImageJ) OpenInImageJ(ImageJPath, files);
    meStatus->appendPlainText("File saved");
    UnsavedRawImage = false;
    ExportedFiles = files;
    return true;
}

bool TMainFrm::WriteExportFiles(const std::string& base)
{
    const int numSections = NumZSectionsAvailable;
    const int numChannels = NumPMTChannels;
    for (int i = 0; i < numChannels; ++i) {
        for (int j = 0; j < numSections; ++j) {
            meStatus->clear();
            meStatus->appendPlainText(
                QString::asprintf("Saving to file %s %d/%d", ImageNames[i].c_str(), j + 1, numSections));
            if (!LoadRawImage(RawImagesFileName, j)) { // it has said why
                if (ImageFile.IsOpen()) ImageFile.CloseFile();
                DiscardExportFile();
                return false;
            }
            if (!ExportSection(base, i, j)) return false;
        }
        if (SaveAsMultipageTIFF && !FinishExportFile()) return false;
    }
    return true;
}

// Section j of channel i: the first page of a new file, or the next page of
// the channel's multi-page file.
bool TMainFrm::ExportSection(const std::string& base, int i, int j)
{
    const std::size_t pixels = static_cast<std::size_t>(FrameWidth) * FrameHeight;
    // The stored stack may hold fewer channels than the panel now shows.
    if (i >= NumPMTChannels || pImageBuf[i].size() < pixels)
        return ExportFailed("The stored image has no channel " + ImageNames[i]);
    if (SaveAsMultipageTIFF && j > 0) {
        if (!ImageFile.SaveFrame(j + 1, pImageBuf[i].data())) return ExportFailed(ImageFile.ErrorMessage());
        return true;
    }
    const int framesExpected = SaveAsMultipageTIFF ? NumZSectionsAvailable : 1;
    exportTarget_ = SectionFileName(base, i, j);
    exportTemporary_ = TemporaryNameBeside(exportTarget_);
    const std::string& writtenName = exportTemporary_.empty() ? exportTarget_ : exportTemporary_;
    if (!ImageFile.CreateFile(writtenName, FrameWidth, FrameHeight, 16, 1, framesExpected))
        return ExportFailed(ImageFile.ErrorMessage());
    // Micrometres per pixel; the file stores its inverse, pixels per micrometre.
    ImageFile.SetXResolution(ScanArea[iScanZoom].Width / FrameWidth);
    ImageFile.SetYResolution(ImageFile.XResolution());
    ImageFile.SetZResolution(ZStep);
    if (!ImageFile.SaveFrame(1, pImageBuf[i].data())) return ExportFailed(ImageFile.ErrorMessage());
    if (!SaveAsMultipageTIFF && !FinishExportFile()) return false;
    return true;
}

bool TMainFrm::FinishExportFile()
{
    if (!ImageFile.CloseFile()) return ExportFailed(ImageFile.ErrorMessage());
    if (exportTemporary_.empty()) return true; // written in place: not a file to replace
    std::string reason;
    const bool committed = CommitTemporary(exportTemporary_, exportTarget_, reason);
    exportTemporary_.clear();
    if (!committed) return ExportFailed(reason);
    return true;
}

void TMainFrm::DiscardExportFile()
{
    if (!exportTemporary_.empty()) QFile::remove(QString::fromStdString(exportTemporary_));
    exportTemporary_.clear();
}

// A file that could not be written ends the export: the user hears why, the
// image stays marked unsaved, and the component is closed so the next export
// can create its files.
bool TMainFrm::ExportFailed(std::string reason)
{
    if (reason.empty()) reason = "The image could not be saved";
    if (ImageFile.IsOpen()) ImageFile.CloseFile();
    // The user knows the file by its own name, not by the temporary one.
    for (std::size_t at; !exportTemporary_.empty() && (at = reason.find(exportTemporary_)) != std::string::npos;)
        reason.replace(at, exportTemporary_.size(), exportTarget_);
    DiscardExportFile();
    meStatus->appendPlainText(QString::fromStdString(reason));
    Prompts().ShowMessage(QString::fromStdString(reason));
    return false;
}
