// The File menu's export: the file name chosen and confirmed with the user,
// the engine's export of the last acquisition's sections, and ImageJ.
#include <QAction>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>

#include "gui/MainUnit.h"
#include "core/ExportFileNames.h"
#include "core/SectionExport.h"
#include "core/PartialResult.h"
#include "core/UnexportedSections.h"
#include "core/ZarrSectionStream.h"
#include "files/FileFormats.h"
#include "files/ZarrStoreFolder.h"
#include "gui/UserPrompts.h"

namespace {

// Any entry counts, not only regular files: a folder of that name cannot be
// written, and writing through a link of that name would land elsewhere.
bool PathExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The sections of an export that failed, saved as a partial result (beside
// the chosen name, else in the settings folder); what the user is told of them.
std::string KeepUnexportedSections(const SectionExportJob& job)
{
    std::vector<std::string> files;
    if (!KeepAsPartialResult(job, PathExists, {}, files))
        return "The images stay in the raw section file " + job.RawFileName +
               "; the next scan asks before it overwrites them.";
    std::string names;
    for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
    return "The sections are saved as a partial result: " + names + ".";
}

// First of the names that already exists, or "" when none does.
std::string FirstExisting(const std::vector<std::string>& files)
{
    const auto found = std::find_if(files.begin(), files.end(), PathExists);
    return found == files.end() ? std::string() : *found;
}

// One ImageJ per file, started without a shell so no file name is ever
// interpreted; what ImageJ then does is its own business, and so is what it
// prints: its output does not mix with the program's on the terminal. Returns
// why ImageJ could not be started, or an empty text when it was.
QString OpenInImageJ(const std::string& imageJPath, const std::vector<std::string>& files)
{
    const QString program = QString::fromStdString(imageJPath);
    const QFileInfo info(program);
    const QString notStarted = "ImageJ was not started: ";
    const QString where = " (set its path under Setup > Scan Settings > Miscellaneous).";
    if (!info.exists()) return notStarted + "there is no program " + program + where;
    if (!info.isFile() || !info.isExecutable()) return notStarted + program + " is not an executable program" + where;
    for (const std::string& file : files) {
        QProcess imageJ;
        imageJ.setProgram(program);
        imageJ.setArguments({QString::fromStdString(file)});
        imageJ.setStandardOutputFile(QProcess::nullDevice());
        imageJ.setStandardErrorFile(QProcess::nullDevice());
        if (!imageJ.startDetached()) return notStarted + program + ": " + imageJ.errorString();
    }
    return {};
}

// All channels and sections in one OME-Zarr store (a folder), which replaces
// only an earlier store of its name, and only when the user agrees.
bool SaveStore(const std::string& rawFile, int sections, const std::string& store,
               const std::vector<std::pair<double, double>>& windows, TPaletteType palette,
               kestrava::zarr::StoreFormat format, QPlainTextEdit* status, UserPrompts& prompts)
{
    if (PathExists(store) &&
        !prompts.AskYesNo(QString::asprintf("File %s already exists! Do you want to overwrite it? ", store.c_str())))
        return false;
    status->clear();
    status->appendPlainText(QString::fromStdString("Saving to store " + NameOf(store)));
    std::string error;
    if (!ExportSectionsToStore(rawFile, sections, store, windows, error, palette, format)) {
        status->appendPlainText(QString::fromStdString(error));
        prompts.ShowMessage(QString::fromStdString(error));
        return false;
    }
    return true;
}

// The save dialog offers a store in either layout; the one chosen becomes the
// settings' choice, which a name typed under another type keeps.
int ZarrVersionChosen(const QString& fileType, int settingsVersion)
{
    const int version = kestrava::StoreVersionOfSaveType(fileType.toStdString());
    return version != 0 ? version : settingsVersion;
}

} // namespace

void TMainFrm::mnSaveImageClick() { SaveImage(false); }

void TMainFrm::SavetoImageJ1Click() { SaveImage(true); }

ExportLayout TMainFrm::CurrentExportLayout() const
{
    ExportLayout layout;
    for (int ch = 0; ch < NumPMTChannels; ++ch) layout.ChannelNames.push_back(ImageNames[ch]);
    layout.NumSections = NumZSectionsAvailable;
    layout.MultiPage = Settings.SaveAsMultipageTIFF;
    layout.ImageJHyperstack = mnImageJHyperstack->isChecked();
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
        Prompts().ShowMessage(session_.Active() ? "No image to save yet: the scan's first image is under way and "
                                                  "can be saved once it is stored"
                                                : "No image to save");
        return false;
    }
    const ExportLayout layout = CurrentExportLayout();
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const std::string proposed = ProposedExportName(Settings.SaveDirectory, today, layout, PathExists);
    const QString chosen = Prompts().ChooseSaveFile("Save Image", QString::fromStdString(Settings.SaveDirectory),
                                                    QString::fromStdString(NameOf(proposed)),
                                                    QString::fromStdString(kestrava::SaveDialogFilter()));
    if (chosen.isEmpty()) return false;
    if (kestrava::zarr::IsStoreName(chosen.toStdString())) {
        const std::string store = chosen.toStdString();
        Settings.SaveDirectory = FolderOf(store);
        Settings.ZarrVersion = ZarrVersionChosen(Prompts().ChosenFileType(), Settings.ZarrVersion);
        std::vector<std::pair<double, double>> contrast; // as the channels are shown now
        for (int ch = 0; ch < NumPMTChannels; ++ch) contrast.emplace_back(GreyLo[ch], GreyHi[ch]);
        if (!SaveStore(session_.RawFileName(), NumZSectionsAvailable, store, contrast, PaletteType,
                       {Settings.ZarrVersion, Settings.ZarrShardSections}, meStatus, Prompts()))
            return false;
        UnsavedRawImage = false;
        ExportedFiles = {store};
        ReportSaved(ExportedFiles);
        return true;
    }

    const std::string base = ExportBaseName(chosen.toStdString());
    Settings.SaveDirectory = FolderOf(base);
    const std::vector<std::string> files = ExportFiles(base, layout);
    const std::string existing = FirstExisting(files);
    if (!existing.empty() && !Prompts().AskYesNo(QString::asprintf(
                                 "File %s already exists! Do you want to overwrite it? ", existing.c_str()))) {
        return false;
    }
    SectionExportJob job{session_.RawFileName(), base, layout, [this](const std::string& line) {
                             meStatus->clear();
                             meStatus->appendPlainText(QString::fromStdString(line));
                         },
                         {}};
    std::string error;
    // Marked first: a failure (or a crash) on the way leaves the raw file as
    // the only copy, and the next scan asks before it overwrites it.
    const std::string raw = session_.RawFileName();
    if (std::string markError; !MarkUnexported(raw, "saving " + base, markError))
        meStatus->appendPlainText(QString::fromStdString(markError));
    if (!ExportSections(job, error)) {
        // The image stays marked unsaved; the user hears why, and where its
        // sections are kept.
        const QString message = QString::fromStdString(error + ". " + KeepUnexportedSections(job));
        meStatus->appendPlainText(message);
        Prompts().ShowMessage(message);
        return false;
    }
    ClearUnexported(raw);
    UnsavedRawImage = false;
    ExportedFiles = files;
    ReportSaved(ExportedFiles);
    // The files are saved whatever becomes of ImageJ; a start that failed is said.
    if (const QString problem = OpenImageJ ? OpenInImageJ(Settings.ImageJPath, files) : QString(); !problem.isEmpty()) {
        meStatus->appendPlainText(problem);
        Prompts().ShowMessage(problem);
    }
    return true;
}
