// The names an export gives its files, and the dated name it proposes.
#include <gtest/gtest.h>

#include <set>

#include "core/ExportFileNames.h"

namespace {

TEST(ExportFileNames, SectionFilesCarryChannelAndOnlyInSplitStacksTheSectionNumber)
{
    // `section` counts from zero and the name counts from one, so section 2 gives ".3" and section
    // 4 gives ".5". With `numbered` false the name has no section part.
    struct Case {
        const char* base;
        const char* channel;
        int section;
        bool numbered;
        const char* expected;
    };
    for (const Case& c : {
             Case{"2016-01-19 1.tif", "PMT0", 0, false, "2016-01-19 1.PMT0.ome.tif"},
             Case{"2016-01-19 1.tif", "PMT0", 2, true, "2016-01-19 1.PMT0.3.ome.tif"},
             Case{"/data/run.2/cells.tif", "PMT3", 4, true, "/data/run.2/cells.PMT3.5.ome.tif"},
             Case{"cells", "PMT1", 0, false, "cells.PMT1.ome.tif"}, // no ".tif" ending to replace
         }) {
        EXPECT_EQ(SectionFileName(c.base, c.channel, c.section, c.numbered), c.expected) << c.base;
    }
}

TEST(ExportFileNames, LayoutListsEveryFileChannelByChannel)
{
    // Two channels of three sections, one page per file, give six names with the channel as the
    // outer loop. Code that walks the list can get the channel by dividing the index by the files
    // per channel.
    ExportLayout layout{{"PMT1", "PMT3"}, 3, false};
    EXPECT_EQ(ExportFiles("c.tif", layout),
              (std::vector<std::string>{"c.PMT1.1.ome.tif", "c.PMT1.2.ome.tif", "c.PMT1.3.ome.tif", "c.PMT3.1.ome.tif",
                                        "c.PMT3.2.ome.tif", "c.PMT3.3.ome.tif"}));
    // With several pages per file the section count no longer matters: three sections still give
    // one name per channel.
    layout.MultiPage = true;
    EXPECT_EQ(ExportFiles("c.tif", layout), (std::vector<std::string>{"c.PMT1.ome.tif", "c.PMT3.ome.tif"}));
    layout = ExportLayout{{"PMT0"}, 1, false}; // a single section is never numbered
    EXPECT_EQ(ExportFiles("c.tif", layout), (std::vector<std::string>{"c.PMT0.ome.tif"}));
    layout = ExportLayout{{"PMT1", "PMT3"}, 3, false, true}; // the ImageJ hyperstack: one file
    EXPECT_EQ(ExportFiles("c.tif", layout), (std::vector<std::string>{"c.tif"}));
}

TEST(ExportFileNames, ChosenNameBecomesATifBase)
{
    // The result is the base that SectionFileName builds on, so a double ending such as ".ome.tif"
    // has to go whole. Left as "cells.ome.tif", it would lead to names like
    // "cells.ome.PMT0.ome.tif".
    struct Case {
        const char* chosen;
        const char* base;
    };
    for (const Case& c : {
             Case{"/d/cells.tif", "/d/cells.tif"},
             Case{"/d/cells.ome.tif", "/d/cells.tif"},
             Case{"/d/cells.png", "/d/cells.tif"},
             Case{"/d/cells.OME.TIF", "/d/cells.tif"},
             Case{"/d/cells", "/d/cells.tif"},
             Case{"/d.x/cells", "/d.x/cells.tif"}, // a dot in the folder is no extension
             Case{"cells.ome.png", "cells.tif"},
         }) {
        EXPECT_EQ(ExportBaseName(c.chosen), c.base) << c.chosen;
    }
    // The folder keeps its closing slash, so folder and name joined give the path back. A bare
    // name gives an empty folder.
    EXPECT_EQ(FolderOf("/d/e/cells.tif"), "/d/e/");
    EXPECT_EQ(NameOf("/d/e/cells.tif"), "cells.tif");
    EXPECT_EQ(FolderOf("cells.tif"), "");
}

TEST(ExportFileNames, ProposedNameSkipsNumbersWhoseFilesExist)
{
    // Five sections of two channels in separate files make ten names for each proposed number.
    const ExportLayout layout{{"PMT0", "PMT1"}, 5, false};
    // Number 1 is taken by one late file of its series, number 2 by a first one.
    const std::set<std::string> existing{"/s/2016-01-19 1.PMT1.5.ome.tif", "/s/2016-01-19 2.PMT0.1.ome.tif"};
    // The lookup is passed in, so the test settles which files exist without touching the disk.
    auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
    // Number 1 falls to the last of its ten files and number 2 to its first, so 3 is the first
    // with all ten names free. Checking just the first file of a series would wrongly offer 1.
    EXPECT_EQ(ProposedExportName("/s/", "2016-01-19", layout, exists), "/s/2016-01-19 3.tif");
    EXPECT_EQ(ProposedExportName("/s", "2016-01-19", layout, exists), "/s/2016-01-19 3.tif");
    EXPECT_EQ(ProposedExportName("/t/", "2016-01-19", layout, exists), "/t/2016-01-19 1.tif");
    // An empty folder must not gain a slash, which would turn the relative name into one at the
    // root.
    EXPECT_EQ(ProposedExportName("", "2016-01-19", layout, exists), "2016-01-19 1.tif");
}

} // namespace
