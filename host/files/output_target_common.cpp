// What the POSIX and the Windows forms of an output share: opening the output or a
// temporary file beside it, closing, and renaming the temporary file over OUT only
// once it is complete, or removing it.
#include <cerrno>
#include <cstring>

#include "host/files/output_target.h"
#include "host/base/tool_errors.h"

FileIdentity OutputTarget::identity() const {
    if (standardOutput_) return identityOfDescriptor(1);
    return identityOfPath(path_);
}

void OutputTarget::fail(const std::string& what, int error) {
    throw Failure(name_ + ": " + (what.empty() ? "" : what + ": ") + std::strerror(error));
}

void OutputTarget::open() {
    if (fd_ >= 0) return;
    if (standardOutput_) {
        fd_ = duplicateStandardOutput(&seekable_);
        if (fd_ < 0) fail("cannot write", errno);
        return;
    }
    if (kind_ == Kind::Direct) {
        fd_ = openDirect(path_);
        if (fd_ < 0) fail("cannot open", errno);
        seekable_ = false;
        return;
    }
    const std::string dir = directoryOf(path_);
    fd_ = createTemporary(dir, "jbigtool", &temp_, &tempSlot_);
    if (fd_ < 0) fail("cannot create a file in " + dir, errno);
    // The result gets the permissions of the file it replaces, or of a new file, when
    // it is complete: a read-only mode now would keep the module from writing it by name.
    permissions_ = permissionsFor(path_);
    seekable_ = true;
}

void OutputTarget::commit() {
    if (fd_ < 0) open();
    const int fd = fd_;
    fd_ = -1;
    int error = kind_ == Kind::Replace && !temp_.empty() ? setPermissions(fd, permissions_) : 0;
    const int closed = closeDescriptor(fd);
    if (error == 0) error = closed;
    if (error == 0 && kind_ == Kind::Replace && !temp_.empty()) {
        error = replaceFile(temp_, path_);
        if (error == 0) {
            unregisterTemporary(tempSlot_);
            tempSlot_ = -1;
            temp_.clear();
        }
    }
    if (error != 0) {
        abandon();
        fail("cannot write", error);
    }
}

void OutputTarget::abandon() {
    if (fd_ >= 0) closeDescriptor(fd_);
    fd_ = -1;
    if (!temp_.empty()) removeFile(temp_);
    temp_.clear();
    unregisterTemporary(tempSlot_);
    tempSlot_ = -1;
}
