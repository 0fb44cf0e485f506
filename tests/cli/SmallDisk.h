// A small file system for a test: a memory file system mounted on a new
// folder, which only a process allowed to mount one can make (tests skip
// where it cannot be had).
#pragma once

#include <sys/mount.h>

#include <QTemporaryDir>
#include <string>

// A file system of `kibibytes`, unmounted when done.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes)
    {
        const std::string options = "size=" + std::to_string(kibibytes) + "k";
        mounted_ = ::mount("tmpfs", folder_.path().toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) ::umount2(folder_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    QString Path(const QString& name) const { return folder_.filePath(name); }
    QString Root() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};
