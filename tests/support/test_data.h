// The repository's test data (tests/data): the fixtures of an independent encoder with
// the images they decode to, and the corpus; and host files as byte vectors. No
// GoogleTest: the reference decoder's tests and the fuzz targets use it too.
#pragma once

#include <string>
#include <vector>

#include "tests/support/image.h"

std::string testdataPath(const std::string& file);  // tests/data/fixtures/FILE
std::string corpusPath(const std::string& file);   // tests/data/corpus/FILE

// A host file's bytes, or std::runtime_error.
Bytes readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const Bytes& bytes);

// A file of the given bytes under /tmp with a name of its own, read-only when asked;
// removed when this goes.
class DiskFile {
public:
    explicit DiskFile(const Bytes& bytes, bool readOnly = false);
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The fixture NAME.jbg.
Bytes readFixture(const std::string& name);
// The image a fixture decodes to (NAME.expect) or its layer (NAME.L<layer>), PBM or PGM.
Image readExpectedImage(const std::string& name, int layer = -1);
// The case names of the fixtures' INDEX.tsv.
std::vector<std::string> fixtureNames();
