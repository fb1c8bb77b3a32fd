/*
 * Maps fixture and corpus names to paths under two directories fixed at build time, and moves
 * whole host files in and out of byte vectors. The host file helpers report failure as
 * std::runtime_error. DiskFile ties a temporary file on disk to the life of an object.
 */
#include "tests/support/test_data.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

std::string testdataPath(const std::string& file) { return std::string(JBIG_FIXTURE_DIR) + "/" + file; }
std::string corpusPath(const std::string& file) { return std::string(JBIG_CORPUS_DIR) + "/" + file; }

Bytes readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeHostFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

DiskFile::DiskFile(const Bytes& bytes, bool readOnly) {
    char pattern[] = "/tmp/jbig-test-XXXXXX";
    // mkstemp creates the file and writes the chosen name back into pattern, so the name is
    // already taken when writeHostFile reopens it by path.
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("cannot make a file in /tmp");
    close(fd);
    path_ = pattern;
    writeHostFile(path_, bytes);
    // The mode changes after the bytes are written; a read-only file could refuse the open for
    // writing.
    if (readOnly && chmod(pattern, 0444) != 0) throw std::runtime_error("cannot make " + path_ + " read-only");
}

DiskFile::~DiskFile() {
    chmod(path_.c_str(), 0644);  // Windows removes no read-only file
    unlink(path_.c_str());
}

Bytes readFixture(const std::string& name) { return readHostFile(testdataPath(name + ".jbg")); }

Image readExpectedImage(const std::string& name, int layer) {
    const std::string stem = testdataPath(layer < 0 ? name + ".expect" : name + ".L" + std::to_string(layer));
    const std::string pbm = stem + ".pbm";
    // The temporary stream tests whether the .pbm opens; otherwise the .pgm is read.
    return readNetpbmImage(std::ifstream(pbm) ? pbm : stem + ".pgm");
}

std::vector<std::string> fixtureNames() {
    std::ifstream index(testdataPath("INDEX.tsv"));
    if (!index) throw std::runtime_error("cannot read INDEX.tsv");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(index, line)) {
        // Without a tab, find returns npos and the whole line becomes the name.
        const std::string name = line.substr(0, line.find('\t'));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}
