/*
 * Finds test files under two directories fixed at build time and moves whole files between disk
 * and byte vectors. The fixture readers build a name from the case name and go through the same
 * path helper; a file that cannot be opened ends in std::runtime_error.
 */
#include "tests/support/test_data.h"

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

Bytes readFixture(const std::string& name) { return readHostFile(testdataPath(name + ".jbg")); }

Image readExpectedImage(const std::string& name, int layer) {
    const std::string stem = testdataPath(layer < 0 ? name + ".expect" : name + ".L" + std::to_string(layer));
    const std::string pbm = stem + ".pbm";
    // The temporary stream only tests whether the PBM can be opened; otherwise the PGM name is
    // passed on, even if that file is absent too.
    return readNetpbmImage(std::ifstream(pbm) ? pbm : stem + ".pgm");
}

std::vector<std::string> fixtureNames() {
    std::ifstream index(testdataPath("INDEX.tsv"));
    if (!index) throw std::runtime_error("cannot read INDEX.tsv");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(index, line)) {
        // Without a tab, find gives npos and substr keeps the whole line; an empty first column is
        // skipped.
        const std::string name = line.substr(0, line.find('\t'));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}
