/*
 * Reads input through a 64 KiB buffer, and holds a JBIG file either by path or in memory. In
 * ByteInput the unread bytes are buffer_[pos_, end_), and consumed_ counts what came before the
 * buffer, so position() is consumed_ + pos_. open() must come first, since it sets the descriptor
 * and gives the buffer its size. JbigInput opens a short-lived ByteInput for each access to a
 * regular file until bytes() has loaded it, and drains any other input at once.
 */
#include "host/files/input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/tool_errors.h"

#ifdef _WIN32
#include <io.h>
// Bytes as they are (no text translation), not inherited by child processes.
constexpr int INPUT_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int INPUT_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY;
#endif

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

[[noreturn]] void failOn(const std::string& name, const std::string& what, int error) {
    throw Failure(name + ": " + what + ": " + std::strerror(error));
}

}  // namespace

ByteInput::~ByteInput() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

void ByteInput::open(const std::string& argument) {
    name_ = argument == "-" ? "standard input" : argument;
    // /dev/stdin and the like are standard input itself: opening a pipe again would
    // wait for a writer that has gone.
    struct stat in {};
    // True for any standard input but a regular file, a terminal included. A path of unknown
    // identity equals nothing, so a missing file goes on to ::open and gets its error there.
    const bool stdinIsPipe = ::fstat(STDIN_FILENO, &in) == 0 && !S_ISREG(in.st_mode);
    const bool isStdin =
        argument == "-" || (stdinIsPipe && identityOfPath(argument) == identityOfDescriptor(STDIN_FILENO));
    if (isStdin) {
        fd_ = STDIN_FILENO;
        ownsFd_ = false;
#ifdef _WIN32
        ::_setmode(fd_, O_BINARY);
#endif
    } else {
        fd_ = ::open(argument.c_str(), INPUT_FLAGS);
        if (fd_ < 0) failOn(name_, "cannot open", errno);
        ownsFd_ = true;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) failOn(name_, "cannot read", errno);
    // Opening a directory for reading succeeds on POSIX, so it is refused here; fstat succeeded
    // and set no errno, hence the explicit EISDIR.
    if (S_ISDIR(st.st_mode)) failOn(name_, "cannot read", EISDIR);
    regular_ = S_ISREG(st.st_mode);
#ifdef _WIN32
    identity_ = identityOfDescriptor(fd_);  // st_ino is always 0 there
#else
    identity_ = {true, st.st_dev, st.st_ino};
#endif
    buffer_.resize(BUFFER_SIZE);
}

// With pos_ 3 and end_ 10, seven bytes move to the front and consumed_ grows by 3, so position()
// is unchanged. The buffer must not be full of unread bytes: read() would be asked for 0 bytes,
// and its 0 would look like the end.
bool ByteInput::fill() {
    // The bytes not read yet move to the front; more are read after them.
    consumed_ += pos_;
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failOn(name_, "cannot read", errno);
        end_ += size_t(n);
        return n > 0;
    }
}

size_t ByteInput::peekBytes(uint8_t* bytes, size_t count) {
    while (end_ - pos_ < count && fill()) {
    }
    const size_t n = end_ - pos_ < count ? end_ - pos_ : count;
    std::memcpy(bytes, buffer_.data() + pos_, n);
    return n;
}

size_t ByteInput::read(void* data, size_t size) {
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    // With 10 bytes buffered, a read of 100000 copies those 10, then asks the system for 99990
    // directly; if that returns 65536, the last 34454 go through the buffer.
    while (done < size) {
        if (pos_ == end_) {
            // Large reads go straight into the caller's memory.
            if (size - done >= buffer_.size()) {
                const ssize_t n = ::read(fd_, out + done, size - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failOn(name_, "cannot read", errno);
                if (n == 0) break;
                done += size_t(n);
                // The buffer is empty here and pos_ stays put, so consumed_ must advance to keep
                // position() right.
                consumed_ += uint64_t(n);
                continue;
            }
            if (!fill()) break;
        }
        const size_t n = end_ - pos_ < size - done ? end_ - pos_ : size - done;
        std::memcpy(out + done, buffer_.data() + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

// Reads and discards instead of seeking, so it works on a pipe too.
uint64_t ByteInput::skip(uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        if (pos_ == end_ && !fill()) break;
        const uint64_t n = end_ - pos_ < size - done ? end_ - pos_ : size - done;
        pos_ += size_t(n);
        done += n;
    }
    return done;
}

std::vector<uint8_t> ByteInput::readAll() {
    std::vector<uint8_t> bytes(buffer_.begin() + long(pos_), buffer_.begin() + long(end_));
    // Adding end_ covers both the bytes taken earlier and those just copied out.
    consumed_ += end_;
    pos_ = end_ = 0;
    for (;;) {
        const size_t start = bytes.size();
        bytes.resize(start + BUFFER_SIZE);
        const size_t n = read(bytes.data() + start, BUFFER_SIZE);
        bytes.resize(start + n);
        if (n == 0) return bytes;
    }
}

void JbigInput::open(const std::string& argument) {
    ByteInput input;
    input.open(argument);
    name_ = input.name();
    identity_ = input.identity();
    // A redirected "-" may be a regular file too, but there is no path to open again, so it is
    // loaded.
    if (input.isRegularFile() && argument != "-") {
        path_ = argument;
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) size_ = uint64_t(st.st_size);
        return;
    }
    // A pipe or a device can be read only once: its bytes are kept.
    bytes_ = input.readAll();
    loaded_ = true;
    size_ = bytes_.size();
}

void JbigInput::openBytes(const std::string& name, std::vector<uint8_t> bytes) {
    name_ = name;
    path_.clear();
    identity_ = {};
    bytes_ = std::move(bytes);
    loaded_ = true;
    size_ = bytes_.size();
}

const std::vector<uint8_t>& JbigInput::bytes() const {
    if (!loaded_) {
        // In one block of the file's size: a growing one would hold up to twice that.
        ByteInput input;
        input.open(path_);
        bytes_.resize(size_t(size_));
        // Shrinks the block if the file has become shorter since open().
        bytes_.resize(input.read(bytes_.data(), bytes_.size()));
        const std::vector<uint8_t> more = input.readAll();  // a file that grew meanwhile
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        loaded_ = true;
    }
    return bytes_;
}

std::vector<uint8_t> JbigInput::head(size_t count) const {
    if (loaded_) return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + long(count < bytes_.size() ? count : bytes_.size()));
    ByteInput input;
    input.open(path_);
    std::vector<uint8_t> bytes(count);
    bytes.resize(input.read(bytes.data(), count));
    return bytes;
}
