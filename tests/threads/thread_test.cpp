// Loads and saves through the module on several threads at once. Each request works
// on in-memory files of its own; every result must be the one the request gives
// alone, and once all threads have finished the kernel holds no more blocks, handles
// or palettes than before they started.
//
// Rounds begin at a barrier, so that the requests of a round really overlap. Round
// kinds take turns: loads of different fixtures, saves of different images, half the
// threads loading while the other half save. JBIG_THREAD_ROUNDS sets the number of
// rounds (default 9, which reaches every fixture and every save case).
//
// The kernel yields after each call while the threads run: its lock orders every two
// kernel calls, and a race detector that runs one thread at a time (Valgrind) would
// otherwise see two threads inside the module between the same two calls only when
// its rare thread switch happened to fall there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "kernel/kernel.h"
#include "kernel/kernel_test.h"
#include "tests/support/kernel_check.h"
#include "tests/support/mem_files.h"
#include "tests/support/module_loader.h"
#include "tests/support/save_harness.h"
#include "tests/support/test_data.h"
#include "tests/threads/tracked_thread.h"

namespace {

constexpr unsigned THREADS = 6;
constexpr unsigned DEFAULT_ROUNDS = 9;

unsigned roundCount() {
    const char* text = std::getenv("JBIG_THREAD_ROUNDS");
    if (!text || !*text) return DEFAULT_ROUNDS;
    const long rounds = std::strtol(text, nullptr, 10);
    return rounds > 0 ? unsigned(rounds) : DEFAULT_ROUNDS;
}

// A fixture file and the images of its layers (index d = layer d, the last one the
// full size), all read before any thread starts.
struct Fixture {
    std::string name;
    Bytes file;
    std::vector<Image> layers;
};

Fixture loadFixture(const std::string& name) {
    Fixture fixture;
    fixture.name = name;
    fixture.file = readFixture(name);
    for (unsigned d = 0;; ++d) {
        const std::string stem = name + ".L" + std::to_string(d);
        if (!std::filesystem::exists(testdataPath(stem + ".pbm")) && !std::filesystem::exists(testdataPath(stem + ".pgm")))
            break;
        fixture.layers.push_back(readExpectedImage(name, int(d)));
    }
    fixture.layers.push_back(readExpectedImage(name));
    return fixture;
}

// One, four, eight and twelve planes; one and several layers; stripe ends with
// statistics restarts, comments and adaptive-pixel moves. The large pages come last,
// so that a run of fewer rounds than the default leaves them out first.
const char* const FIXTURES[] = {
    "text-default",   "gray4-layers2", "text-sdrst",        "gray12",          "halftone-layers2",
    "black-palette",  "text-atmove",   "gray8-palette",     "text-layers1",    "checker-default",
    "gray4-order0",   "text-comment",  "random-default",    "gray4-order2",    "text-lrltwo",
    "white-default",  "gray4-order3",  "halftone-default",  "text-mx0-notpb",  "schematic-layers3",
    "text200-default", "photo_fs-default",
};

// Images the threads save: sizes, planes and layer counts that differ from thread to
// thread within a round.
struct SaveCase {
    uint32_t width, height, P, layers;
};
const SaveCase SAVE_CASES[] = {
    {97, 61, 1, 0}, {200, 150, 1, 3}, {45, 33, 2, 2}, {64, 64, 4, 0}, {30, 20, 8, 1},
    {19, 13, 12, 0}, {131, 77, 1, 2}, {50, 40, 3, 2}, {24, 17, 16, 0}, {80, 56, 8, 2},
};

enum class Task { Load, Save };

// What one thread does in one round, and what it must get.
struct Job {
    Task task = Task::Load;
    // Load: the fixture, the layer whose size the bitmap gets, the passes asked for.
    const Fixture* fixture = nullptr;
    unsigned layer = 0;
    int32_t passes = 0;
    // Save: the image, its layer count, and the file the same save wrote alone.
    Image image;
    uint32_t layers = 0;
    Bytes aloneFile;
};

// Saves image through the module into the in-memory file name; returns the result
// and leaves the file in place.
int32_t saveImage(const Image& image, uint32_t layers, const std::string& name, std::string* fault) {
    SaveSource source;
    source.image = image;
    source.requestedLayers = layers;
    source.requestedSize[0] = image.width;  // the full size: no halving before the top layer
    source.requestedSize[1] = image.height;
    const int32_t result = jbigModule().fltSave(source.prepare(name));
    if (source.beginCalls != 1 || source.endCalls != 1 || source.badArguments) {
        std::ostringstream out;
        out << "callbacks: saveBegin " << source.beginCalls << " times, saveEnd " << source.endCalls
            << " times, bad arguments " << source.badArguments;
        *fault = out.str();
    }
    return result;
}

std::string where(unsigned thread, unsigned round) {
    return "thread " + std::to_string(thread) + ", round " + std::to_string(round) + ": ";
}

// The schedule: round kinds in turn (loads, saves, half and half). Loads take the
// fixtures in turn and saves the images, so no two threads of a round share one.
std::vector<std::vector<Job>> planJobs(const std::vector<Fixture>& fixtures, unsigned rounds) {
    std::vector<std::vector<Job>> jobs(THREADS, std::vector<Job>(rounds));
    const size_t saveCases = sizeof SAVE_CASES / sizeof SAVE_CASES[0];
    size_t loads = 0, saves = 0;
    for (unsigned r = 0; r < rounds; ++r) {
        for (unsigned t = 0; t < THREADS; ++t) {
            Job& job = jobs[t][r];
            const unsigned kind = r % 3;
            job.task = kind == 0 || (kind == 2 && t % 2 == 0) ? Task::Load : Task::Save;
            if (job.task == Task::Load) {
                const size_t k = loads++;
                job.fixture = &fixtures[k % fixtures.size()];
                job.layer = unsigned(k % job.fixture->layers.size());
                job.passes = k % 2 ? -1 : 2;  // every layer shown on the way, or one lower layer first
            } else {
                const size_t k = saves++;
                const SaveCase& c = SAVE_CASES[k % saveCases];
                const uint32_t seed = uint32_t(k + 1);
                job.image = c.width > 100 && c.P == 1 ? textLikeImage(c.width, c.height, seed)
                                                      : randomImage(c.width, c.height, c.P, seed, 0.3);
                job.layers = c.layers;
            }
        }
    }
    return jobs;
}

// The file each save writes when nothing else runs.
void saveAlone(std::vector<std::vector<Job>>& jobs) {
    for (auto& threadJobs : jobs)
        for (Job& job : threadJobs) {
            if (job.task != Task::Save) continue;
            const std::string name = "mem:threads-alone";
            std::string fault;
            ASSERT_EQ(saveImage(job.image, job.layers, name, &fault), FLT_SUCCESS)
                << job.image.width << "x" << job.image.height << ", " << job.image.P << " planes, " << job.layers
                << " layers";
            ASSERT_EQ(fault, "");
            job.aloneFile = getMemFile(name);
            removeMemFile(name);
        }
}

void checkLoad(const Job& job, const std::string& name, std::vector<std::string>& failures,
               const std::string& at) {
    const Fixture& fixture = *job.fixture;
    const Image& full = fixture.layers.back();
    const std::string here = at + fixture.name + ": ";

    const int32_t handle = krnOpen(name.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
    if (handle < 0) {
        failures.push_back(here + "cannot open the in-memory file");
        return;
    }
    FileInfoRecord info{};
    InfoRequest infoRequest{};
    infoRequest.fileHandle = handle;
    infoRequest.info = &info;
    const int32_t infoResult = jbigModule().fltInfo(&infoRequest);
    krnClose(handle);
    if (infoResult != FLT_SUCCESS || info.width != full.width || info.height != full.height ||
        info.bitsPerPixel != full.P) {
        std::ostringstream out;
        out << here << "information " << infoResult << ": " << info.width << "x" << info.height << ", "
            << info.bitsPerPixel << " bits per pixel";
        failures.push_back(out.str());
    }

    int32_t count = -1;
    EnumRequest enumRequest{name.c_str(), nullptr, &count};
    int32_t enumResult = jbigModule().fltEnumDimensions(&enumRequest);
    std::vector<DimensionEntry> sizes(count > 0 ? size_t(count) : 0);
    if (enumResult == FLT_SUCCESS && count == int32_t(fixture.layers.size())) {
        enumRequest.sizes = sizes.data();
        enumResult = jbigModule().fltEnumDimensions(&enumRequest);
    }
    bool sizesAgree = enumResult == FLT_SUCCESS && count == int32_t(fixture.layers.size());
    for (size_t d = 0; sizesAgree && d < sizes.size(); ++d)
        sizesAgree = sizes[d].width == fixture.layers[d].width && sizes[d].height == fixture.layers[d].height;
    if (!sizesAgree)
        failures.push_back(here + "sizes: result " + std::to_string(enumResult) + ", " + std::to_string(count) +
                           " layers");

    const Image& expected = fixture.layers[job.layer];
    const LoadedImage loaded =
        loadImage(jbigModule().fltLoad, name, expected.width, expected.height, expected.P, job.passes);
    if (loaded.result != FLT_SUCCESS) {
        failures.push_back(here + "load result " + std::to_string(loaded.result));
    } else if (loaded.finalRows.size() != expected.height || !(loaded.image == expected)) {
        failures.push_back(here + "layer " + std::to_string(job.layer) + ": " +
                           std::to_string(loaded.finalRows.size()) + " rows, " +
                           firstDifference(loaded.image, expected));
    }
}

void checkSave(const Job& job, const std::string& name, std::vector<std::string>& failures, const std::string& at) {
    std::ostringstream what;
    what << at << "save of " << job.image.width << "x" << job.image.height << ", " << job.image.P << " planes, "
         << job.layers << " layers: ";
    const std::string here = what.str();
    std::string fault;
    const int32_t result = saveImage(job.image, job.layers, name, &fault);
    if (result != FLT_SUCCESS) {
        failures.push_back(here + "result " + std::to_string(result));
        return;
    }
    if (!fault.empty()) failures.push_back(here + fault);
    if (getMemFile(name) != job.aloneFile) failures.push_back(here + "the file differs from the one saved alone");
    const LoadedImage loaded =
        loadImage(jbigModule().fltLoad, name, job.image.width, job.image.height, job.image.P, 0);
    if (loaded.result != FLT_SUCCESS)
        failures.push_back(here + "load result " + std::to_string(loaded.result));
    else if (!(loaded.image == job.image))
        failures.push_back(here + "loaded back: " + firstDifference(loaded.image, job.image));
}

// Runs every thread's jobs, a barrier before each round; returns what went wrong.
std::vector<std::string> runJobs(const std::vector<std::vector<Job>>& jobs, unsigned rounds) {
    std::vector<std::vector<std::string>> failures(THREADS);
    ThreadBarrier barrier(THREADS);
    {
        std::vector<std::unique_ptr<TrackedThread>> threads;
        for (unsigned t = 0; t < THREADS; ++t)
            threads.push_back(std::make_unique<TrackedThread>([&, t] {
                for (unsigned r = 0; r < rounds; ++r) {
                    barrier.wait();
                    const Job& job = jobs[t][r];
                    const std::string name = "mem:threads-" + std::to_string(t) + "-" + std::to_string(r);
                    if (job.task == Task::Load) {
                        putMemFile(name, job.fixture->file);
                        checkLoad(job, name, failures[t], where(t, r));
                    } else {
                        checkSave(job, name, failures[t], where(t, r));
                    }
                    removeMemFile(name);
                }
            }));
        for (auto& thread : threads) thread->join();
    }
    std::vector<std::string> all;
    for (const auto& list : failures) all.insert(all.end(), list.begin(), list.end());
    return all;
}

// Has the kernel yield after every call while it lives.
struct KernelYields {
    KernelYields() { krnTestYieldAfterCalls(1); }
    ~KernelYields() { krnTestYieldAfterCalls(0); }
};

::testing::AssertionResult kernelAsBefore(const KernelSnapshot& before) {
    const KernelSnapshot now = kernelSnapshot();
    if (now.liveBlocks == before.liveBlocks && now.openHandles == before.openHandles &&
        now.livePalettes == before.livePalettes)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "live blocks " << before.liveBlocks << " -> " << now.liveBlocks
                                         << ", open handles " << before.openHandles << " -> " << now.openHandles
                                         << ", palettes " << before.livePalettes << " -> " << now.livePalettes;
}

TEST(ThreadTest, LoadsAndSavesOnSeveralThreadsAtOnce) {
    jbigModule();  // loaded once, before any thread
    std::vector<Fixture> fixtures;
    for (const char* name : FIXTURES) fixtures.push_back(loadFixture(name));
    const unsigned rounds = roundCount();
    std::vector<std::vector<Job>> jobs = planJobs(fixtures, rounds);
    saveAlone(jobs);
    if (HasFatalFailure()) return;

    const KernelSnapshot before = kernelSnapshot();
    std::vector<std::string> failures;
    {
        KernelYields yields;
        failures = runJobs(jobs, rounds);
    }
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(kernelAsBefore(before));
}

// Every thread reads the same in-memory file at once, each through a handle of its
// own: the handles keep separate positions.
TEST(ThreadTest, OneFileLoadedByEveryThreadAtOnce) {
    const Fixture fixture = loadFixture("halftone-layers2");
    const std::string name = putMemFile("mem:threads-shared", fixture.file);
    const KernelSnapshot before = kernelSnapshot();
    std::vector<std::vector<std::string>> failures(THREADS);
    ThreadBarrier barrier(THREADS);
    {
        KernelYields yields;
        std::vector<std::unique_ptr<TrackedThread>> threads;
        for (unsigned t = 0; t < THREADS; ++t)
            threads.push_back(std::make_unique<TrackedThread>([&, t] {
                Job job;
                job.fixture = &fixture;
                job.layer = t % fixture.layers.size();
                job.passes = t % 2 ? -1 : 0;
                barrier.wait();
                checkLoad(job, name, failures[t], where(t, 0));
            }));
        for (auto& thread : threads) thread->join();
    }
    removeMemFile(name);
    for (const auto& list : failures)
        for (const std::string& failure : list) ADD_FAILURE() << failure;
    EXPECT_TRUE(kernelAsBefore(before));
}

}  // namespace
