// Durable replacement of a file: the new bytes or the old file, never a torn
// mixture, and no temporary left behind.
#include "files/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Runs SafeWriteFile against real files in a temporary folder and checks the bytes, the
// permissions and the folder's entries afterwards. The failure tests put known content in place
// first, then show that it is still there after a refused or interrupted write. The fixture reads
// and writes through plain QFile, apart from the code under test.
class SettingsXmlSafeWrite : public ::testing::Test {
protected:
    // Must be declared before target, whose initialiser uses it. The folder and its content go
    // when the fixture is destroyed.
    QTemporaryDir folder;
    QString target = folder.filePath("kestrava settings.xml");

    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Get(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened and an empty one both give an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList Entries() const
    {
        // Hidden entries are listed too, so a leftover temporary with a leading dot would show.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(SettingsXmlSafeWrite, ReplacesTheContentKeepsPermissionsAndLeavesNoTemporary)
{
    QString reason;
    ASSERT_TRUE(SafeWriteFile(target, "first", reason)) << reason.toStdString();
    EXPECT_EQ(Get(target), "first");
    const QByteArray nativeTarget = QFile::encodeName(target);
    ASSERT_EQ(chmod(nativeTarget.constData(), 0640), 0);
    ASSERT_TRUE(SafeWriteFile(target, "second, longer", reason)) << reason.toStdString();
    EXPECT_EQ(Get(target), "second, longer");
    struct stat info {};
    ASSERT_EQ(stat(nativeTarget.constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList({"kestrava settings.xml"}));
}

TEST_F(SettingsXmlSafeWrite, FailuresNameTheFileAndLeaveTheOldOneAlone)
{
    struct Case {
        const char* what;
        QString path;
    };
    QDir(folder.path()).mkdir("a folder");
    Put(folder.filePath("a folder/inside"), "kept");
    const Case cases[] = {
        {"missing folder", folder.filePath("missing/settings.xml")},
        {"target is a folder", folder.filePath("a folder")},
        {"no name", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        EXPECT_FALSE(SafeWriteFile(c.path, "new", reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(reason.contains(c.path)) << reason.toStdString();
    }
    EXPECT_EQ(Get(folder.filePath("a folder/inside")), "kept");
    // This also shows that the missing folder was not created.
    EXPECT_EQ(Entries(), QStringList({"a folder"}));
}

TEST_F(SettingsXmlSafeWrite, AWriteCutShortLikeAFullDiskKeepsTheLastGoodFile)
{
    Put(target, "last good settings");
    // A file size limit makes write() fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered, so an ordinary user can raise it again. The 100000 bytes
    // below cannot fit into 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    const bool written = SafeWriteFile(target, QByteArray(100000, 'x'), reason);
    // The limit holds for the whole process, so it is put back before any check can write output.
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(reason.contains(target)) << reason.toStdString();
    EXPECT_EQ(Get(target), "last good settings");
    EXPECT_EQ(Entries(), QStringList({"kestrava settings.xml"}));
}

TEST_F(SettingsXmlSafeWrite, ASymbolicLinkStaysAndItsFileIsReplaced)
{
    const QString real = folder.filePath("real.xml");
    Put(real, "old");
    ASSERT_TRUE(QFile::link(real, target));
    QString reason;
    ASSERT_TRUE(SafeWriteFile(target, "new", reason)) << reason.toStdString();
    // Renaming the new file over the link's own path would have left a regular file here.
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_EQ(Get(real), "new");
}

} // namespace
