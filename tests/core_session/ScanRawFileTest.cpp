// The raw section file under a scan that cannot keep its frames there: a
// folder that does not exist, and a disk that fills in the middle of a stack
// (made with a file-size limit, so the engine's real write path meets EFBIG).
// The user is told once, the scan stops as a fault (frames that cannot be kept
// cannot be saved either), and the sections kept before the failure stay whole
// and are the only ones the engine offers.
#include <algorithm>
#include <fstream>

#include "core/RawSectionStore.h"
#include "tests/app_faults_io/FileSizeLimit.h"
#include "tests/core_session/ScanSessionFixture.h"

TEST_F(ScanSessionTest, ARawFileThatCannotBeWrittenIsToldOnceAndStopsTheScan)
{
    session_->SetRawFileName("/nonexistent-folder/kestrava.raw");
    ASSERT_TRUE(Start({imXY, false, ZoomAction::SameArea, {}, 2, false}));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(session_->AveragesDone(), 2); // stopped after the first frame
    EXPECT_EQ(observer_.ended.at(0).End, ScanEnd::Fault);
    EXPECT_EQ(MessagesToUser(), 1);
    ASSERT_EQ(observer_.alerts.size(), 1u);
    EXPECT_NE(observer_.alerts[0].find("/nonexistent-folder/kestrava.raw"), std::string::npos) << observer_.alerts[0];
    EXPECT_EQ(observer_.ended.at(0).SectionsKept, 0);
}

TEST_F(ScanSessionTest, AFullDiskIsToldOnceStopsTheStackAndTheSectionsBeforeItStayWhole)
{
    settings_.NumZSections = 4;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    // Room for two sections of this stack and their acquisition records (a few
    // hundred bytes each, after the blocks), and not for a third section.
    const std::uint64_t twoSections =
        RawSectionBlockOffset(2, session_->NumChannels(), 0, session_->FrameWidth(), session_->FrameHeight()) + 16384;
    std::vector<std::vector<std::int16_t>> kept; // the live image of each kept section, as it was stored
    int lastSection = 0;                         // the last section the engine tried to store
    observer_.whenStored = [&](int section, int available) {
        lastSection = std::max(lastSection, section);
        if (available <= static_cast<int>(kept.size())) return;
        const auto& image = session_->Image(0);
        kept.emplace_back(image.begin(), image.begin() + session_->FrameWidth() * session_->FrameHeight());
    };
    {
        FileSizeLimit full(twoSections);
        for (int tick = 0; tick < 2000 && session_->Active(); ++tick) session_->Tick();
    }
    EXPECT_FALSE(session_->Active());
    // Stopped at the section it could not keep: the rest could not be kept either.
    EXPECT_EQ(lastSection, 2);
    EXPECT_EQ(observer_.ended.at(0).End, ScanEnd::Fault);
    ASSERT_EQ(observer_.alerts.size(), 1u);
    EXPECT_NE(observer_.alerts[0].find("Unable to write raw image file"), std::string::npos) << observer_.alerts[0];
    EXPECT_EQ(MessagesToUser(), 1);
    ASSERT_EQ(session_->SectionsAvailable(), 2);
    EXPECT_EQ(observer_.ended.at(0).SectionsKept, 2);
    ASSERT_EQ(kept.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        RawSection section;
        std::string error;
        ASSERT_TRUE(LoadRawImage(RawFile(), k, section, error)) << error;
        EXPECT_EQ(section.Header.NumSections, 2);
        std::vector<std::int16_t> expected = kept[k];
        for (std::int16_t& value : expected) value = std::max<std::int16_t>(value, 0);
        EXPECT_EQ(section.Images[0], expected) << "section " << k;
    }
    // Nothing past the kept sections is offered.
    std::string error;
    EXPECT_FALSE(session_->LoadSection(2, error));
}

namespace {

// Bytes this process has written through the system so far.
std::uint64_t BytesWrittenSoFar()
{
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
        std::uint64_t value = 0;
        in >> value;
        if (key == "wchar:") return value;
    }
    return 0;
}

} // namespace

TEST_F(ScanSessionTest, TheLastSectionsOfALongStackAreStoredWithTheBytesOfTheFirst)
{
    const int sections = 300, window = 20;
    settings_.NumZSections = sections;
    ASSERT_TRUE(Start(Request(imXYZStack)));
    std::vector<std::uint64_t> writtenBySection(sections, 0);
    std::uint64_t last = BytesWrittenSoFar();
    observer_.whenStored = [&](int section, int) {
        const std::uint64_t now = BytesWrittenSoFar();
        writtenBySection[section] += now - last;
        last = now;
    };
    for (int tick = 0; tick < 100000 && session_->Active(); ++tick) session_->Tick();
    ASSERT_EQ(session_->SectionsAvailable(), sections);
    std::uint64_t first = 0, end = 0;
    for (int k = 1; k <= window; ++k) first += writtenBySection[k];
    for (int k = sections - window; k < sections; ++k) end += writtenBySection[k];
    EXPECT_LE(end, first + first / 10) << "storing a section rewrites what the sections before it stored";
    RawSection stored;
    std::string error;
    ASSERT_TRUE(LoadRawImage(RawFile(), sections - 1, stored, error)) << error;
    EXPECT_TRUE(stored.RecordStored);
}
