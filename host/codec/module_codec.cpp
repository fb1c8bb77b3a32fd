/*
 * Asks a loaded filter module for information, layers, a picture or a saved file, and turns its
 * result codes into Failure messages. A ModuleCodec keeps what examine learns: the path the module
 * opens, the host's survey of the ending and the module's layer table. The methods fitting, load
 * and judge build on that state, so examine has to run first. What load gathers about rows and
 * errors goes to judge, which decides between a Failure and a mere note. Saving uses none of that
 * state and goes through a temporary file or an in-memory one.
 */
#include "host/codec/module_codec.h"

#ifdef JBIGTOOL_WITH_LIBRARY
#include <jbigcodec.h>
#endif
#include <sys/stat.h>

#include <cstring>
#include <exception>

#include "format/acceptance.h"
#include "format/header.h"
#include "host/codec/filter_calls.h"
#include "host/codec/jbig_survey.h"
#include "host/codec/result_text.h"
#include "host/base/tool_errors.h"
#include "host/base/wording.h"
#include "kernel/kernel_host.h"

void check(const CallResult& result, FilterCall call, const std::string& name) {
    if (result.ok()) return;
    std::string message = name + ": ";
    // An open failure of the information request shows its detail alone, without the code.
    // Otherwise a system error goes between the words and the code, as in "a.jbg: cannot write the
    // output file: No space left on device (FLT_ERR_WRITE)", and the detail is then left out.
    if (result.code == FLT_ERR_OPEN && !result.detail.empty() && call == FilterCall::Info)
        message += "cannot open the file: " + result.detail;
    else if (result.osError != 0)
        message += resultWords(result.code, call) + ": " + std::strerror(result.osError) + " (" +
                   resultName(result.code) + ")";
    else
        message += describeResult(result.code, call) + (result.detail.empty() ? "" : "; " + result.detail);
    throw Failure(message);
}

namespace {

// A stream the library reads whose header is beyond what the module takes (sizes and
// stripes of at most 65535, a height it is told at the start): said as such, not as
// "not a JBIG file". Empty when that is not why.
std::string beyondModule(const JbigInput& input) {
#ifndef JBIGTOOL_WITH_LIBRARY
    (void)input;
    return "";
#else
    jbc_info info{};
    info.struct_size = sizeof info;
    const std::vector<uint8_t> head = input.head(BIH_SIZE);
    const int r = jbc_get_info(head.data(), head.size(), &info);
    // An unsupported stream passes as well, since the tests below need only the sizes in its
    // header. Any other error gives no reason, and the caller reports the module's own refusal.
    if (r != JBC_OK && r != JBC_ERR_UNSUPPORTED) return "";
    const uint32_t most = MODULE_RULES.maxSingleLayerDimension;
    std::string what;
    // The unknown height comes first so that it gets its own words rather than being taken for a
    // row count. Only the first excess is named: a stream of 70000 x 70000 is refused for its
    // rows.
    if (info.header_height == JBC_UNKNOWN_HEIGHT)
        what = "a height of " + std::to_string(info.header_height) + " (not known yet, as fax streams say)";
    else if (info.header_height > most)
        what = counted(info.header_height, "row");
    else if (info.width > most)
        what = counted(info.width, "column");
    else if (info.rows_per_stripe > most)
        what = "stripes of " + counted(info.rows_per_stripe, "row");
    else
        return "";
    return "larger than the toolkit's module accepts: " + what + ", at most " + std::to_string(most) +
           " (the tool reads it without --module)";
#endif
}

// One codec serves one input: the path, the survey and the layers stay from the first examine on.
class ModuleCodec : public JbigCodec {
public:
    explicit ModuleCodec(FilterModule& module) : module_(module) {}
    void examine(const JbigInput& input, JbigFacts& facts) override;
    uint32_t fitting(const JbigFacts& facts, Size wanted, const std::string& name) override;
    LoadOutcome load(const JbigInput& input, const JbigFacts& facts, const LoadJob& job) override;
    void judge(const NoteFn& note, const std::string& name, const JbigFacts& facts, const LoadOutcome& outcome,
               bool wrote) override;
    Saved save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) override;

private:
    // The name the module opens the input by: its path, or the kernel's in-memory copy.
    const std::string& kernelPath(const JbigInput& input);

    // Held by reference, so the module has to outlive the codec.
    FilterModule& module_;
    // Empty until kernelPath first runs. After that the same path is returned whatever input is
    // passed.
    std::string inputPath_;
    // A member rather than a local because load opens the same name again long after examine has
    // returned.
    std::unique_ptr<KernelMemoryFile> memoryInput_;
    bool surveyed_ = false;  // false: the host could not read the header, and says nothing of the ending
    // Its ending counts only when surveyed_ is true. The judge method looks at it only behind a
    // verdict that is not empty, which examine sets only after a successful survey.
    JbigSurvey survey_;
    std::string modulePath_;  // the file the module describes: FILE, or its header alone
    // Set only when the module refused the whole file but the host could read its header. It is
    // kept because fitting asks about modulePath_ again later.
    std::unique_ptr<HeaderAlone> headerAlone_;
    // Handed to the module's load by pointer, so it must not change while a load runs.
    std::vector<DimensionEntry> layers_;
};

const std::string& ModuleCodec::kernelPath(const JbigInput& input) {
    if (!inputPath_.empty()) return inputPath_;
    if (!input.path().empty()) {
        inputPath_ = input.path();
    } else {
        // A pipe or a device can be read only once: the module gets the bytes from memory.
        const std::vector<uint8_t>& bytes = input.bytes();
        // The kernel takes a 32-bit size. Without this test the cast below would wrap, and 4 GiB
        // plus 10 bytes would be registered as 10 bytes.
        if (bytes.size() > 0xFFFFFFFFu) throw Failure(input.name() + ": larger than 4 GiB");
        memoryInput_ = std::make_unique<KernelMemoryFile>(KRN_MEMORY_FILE_PREFIX "input", bytes.data(),
                                                          uint32_t(bytes.size()));
        inputPath_ = memoryInput_->name();
    }
    return inputPath_;
}

void ModuleCodec::examine(const JbigInput& input, JbigFacts& facts) {
    const std::string& path = kernelPath(input);
    // The survey runs before the module is asked, because a refusal is final or worth a second try
    // depending on whether the host could read the header.
    surveyed_ = surveyJbig(input, path, survey_);
    ImageInfo info;
    // No size is wanted yet, hence the zeros; fitting repeats the request with the wanted one.
    const CallResult asked = requestInfo(module_, path, 0, 0, info);
    modulePath_ = path;
    if (!asked.ok()) {
        // A picture that is merely too large can come back under one of these codes, whose words
        // would call it no JBIG file or a damaged one. Other codes, such as a failed open, have
        // nothing to do with the size.
        if (asked.code == FLT_ERR_FORMAT || asked.code == FLT_ERR_DATA || asked.code == FLT_ERR_READ) {
            const std::string beyond = beyondModule(input);
            if (!beyond.empty()) throw Failure(input.name() + ": " + beyond);
        }
        // Refused for the way the file ends alone when the module takes its header.
        if (!surveyed_) check(asked, FilterCall::Info, input.name());
        headerAlone_ = std::make_unique<HeaderAlone>(input);
        modulePath_ = headerAlone_->path();
        // When the header alone is refused too, the message is about the first refusal, the one of
        // the real file. When it is accepted, info now holds the answer for the header, and the
        // facts below come from it.
        if (!requestInfo(module_, modulePath_, 0, 0, info).ok()) check(asked, FilterCall::Info, input.name());
    }
    check(requestLayers(module_, modulePath_, layers_), FilterCall::EnumDimensions, input.name());
    facts.formatName = info.formatName;
    facts.width = info.width;
    facts.height = info.height;
    facts.bitsPerPixel = info.bitsPerPixel;
    facts.layers.clear();
    for (const DimensionEntry& d : layers_) facts.layers.push_back({d.width, d.height});
    // Without a survey the ending counts as complete, so judge has no verdict and goes by the rows
    // and the module's result alone.
    const bool complete = !surveyed_ || survey_.ending == JbigSurvey::Ending::Complete;
    facts.ending = complete ? "" : endingVerdict(survey_);
    facts.endingDetail = complete ? "" : endingDetail(survey_);
    facts.trailing = surveyed_ ? trailingWarning(survey_) : "";
    facts.imageBytes = facts.trailing.empty() ? 0 : survey_.imageEnd;
    // Without VLENGTH no NEWLEN can end the picture early; one plane comes a row at a time.
    facts.rowsInOrder = surveyed_ && (survey_.header.options & OPT_VLENGTH) == 0 && facts.bitsPerPixel == 1;
}

uint32_t ModuleCodec::fitting(const JbigFacts& facts, Size wanted, const std::string& name) {
    ImageInfo fit;
    // The module chooses the size that suits the wish, and the loop turns that size back into a
    // layer index. With layers of 1 x 1, 1 x 1 and 2 x 2, an answer of 1 x 1 gives index 1.
    check(requestInfo(module_, modulePath_, wanted.width, wanted.height, fit), FilterCall::Info, name);
    // The highest layer of that size: sizes repeat only for tiny images.
    for (size_t i = facts.layers.size(); i-- > 0;)
        if (facts.layers[i].width == fit.width && facts.layers[i].height == fit.height) return uint32_t(i);
    // Layers run from the smallest up, so this falls back to the full picture. It relies on at
    // least one layer being there.
    return uint32_t(facts.layers.size() - 1);
}

// A module error is not thrown but kept in the outcome, so that judge can weigh it against the
// rows that did arrive. Only a bitmap that cannot be set up, or an exception from the row's taker,
// leaves by throwing.
LoadOutcome ModuleCodec::load(const JbigInput& input, const JbigFacts& facts, const LoadJob& job) {
    LoadOutcome outcome;
    outcome.width = job.width;
    outcome.height = job.height;
    outcome.lastRow = job.height;  // the height, or the row after the one the module marks last
    // With 5 layers, layer 4 is the top one (5 < 5 fails) and layer 3 lies below it.
    outcome.layerBelowTop = job.layer + 1 < facts.layers.size();
    HostBitmap bitmap;
    if (!bitmap.reset(job.width, job.height, facts.bitsPerPixel, false))
        throw Failure(input.name() + ": " + counted(facts.bitsPerPixel, "bit") + " per pixel cannot be loaded");
    LoadOptions options;
    options.requestedPasses = job.passes;
    options.layers = &layers_;
    options.passes = job.passes != 0 ? job.passImages : nullptr;
    std::exception_ptr failed;  // thrown by the row's taker; never through the module
    options.finalRow = [&](const uint8_t* row, uint32_t y, uint32_t flags, HostBitmap& bm) {
        // Nothing here tells the module to stop, so rows that come after the first exception are
        // dropped and that exception is the one rethrown.
        if (failed) return;
        try {
            const bool last = (flags & FLT_ROW_BOTTOM) != 0;
            // The lowest marked row wins. If row 59 of a 100-row picture carries the mark, lastRow
            // becomes 60, and judge does not miss the 40 rows below it.
            if (last && y < outcome.lastRow) outcome.lastRow = y + 1;
            if (job.row) job.row(row, y, last, paletteDuringLoad(bm));
        } catch (...) {
            failed = std::current_exception();
        }
    };
    // The real input, not modulePath_: when only the header was accepted, the rows still have to
    // come from the whole file.
    const CallResult result = requestLoad(module_, kernelPath(input), bitmap, options);
    if (failed) std::rethrow_exception(failed);
    // Rows beyond the marked end are left out, so that arrived can be compared with lastRow
    // directly.
    for (uint32_t y = 0; y < outcome.lastRow && y < bitmap.rowArrived.size(); ++y)
        outcome.arrived += bitmap.rowArrived[y];
    outcome.ok = result.ok();
    outcome.code = result.code;
    if (!result.ok()) {
        try {
            // Called for its wording only: the Failure is caught at once and its text kept for
            // judge.
            check(result, FilterCall::Load, input.name());
        } catch (const Failure& e) {
            outcome.failure = e.what();
        }
    }
    return outcome;
}

void ModuleCodec::judge(const NoteFn& note, const std::string& name, const JbigFacts& facts,
                        const LoadOutcome& outcome, bool wrote) {
    const std::string& verdict = facts.ending;
    const std::string rows = std::to_string(outcome.arrived) + " of " + counted(outcome.lastRow, "row");
    // Cases run from worst to mildest: no row at all, a module error, missing rows, and last a bad
    // ending with every row there, which is only noted.
    if (outcome.arrived == 0) {
        const std::string nothing = wrote ? "; nothing written" : "";
        const std::string ending = name + " " + verdict + ": " + facts.endingDetail + nothing;
        // Damaged data is the module's to name; a cut, or ABORT, the file's ending.
        if (!verdict.empty() && survey_.ending != JbigSurvey::Ending::Damaged) throw Failure(ending);
        if (!outcome.ok) throw Failure(outcome.failure);
        // Reached only for damaged data that the module read without an error; other bad endings
        // were thrown above.
        if (!verdict.empty()) throw Failure(ending);
        throw Failure(name + ": no row of the " + std::to_string(outcome.width) + " x " +
                      std::to_string(outcome.height) + " picture arrived" + nothing);
    }
    if (!outcome.ok)
        throw Failure(outcome.failure + (wrote ? "; wrote the " + rows + " that arrived, the rest white"
                                               : "; " + rows + " arrived"));
    // The module reported success yet rows are missing. If the survey found nothing wrong with the
    // ending, the file is still called cut.
    if (outcome.arrived < outcome.lastRow)
        throw Failure(name + " " + (verdict.empty() ? "is cut" : verdict) + ": " + rows +
                      (wrote ? " (the rest written white)" : ""));
    if (!verdict.empty())
        note(name + " " + verdict + ": " + facts.endingDetail + "; every row of the " +
             (outcome.layerBelowTop ? "layer asked for" : "picture") + " arrived");
    if (!facts.trailing.empty()) note(name + ": " + facts.trailing);
}

// The size the file the module wrote says in its header (XD, YD), or `otherwise`.
Size sizeWritten(const std::string& path, Size otherwise) {
    // Just enough for both fields, bytes 4 to 7 and 8 to 11.
    uint8_t head[12];
    const int32_t handle = krnOpen(path.c_str(), KRN_READ_FLAGS, KRN_MODE_READ);
    if (handle < 0) return otherwise;
    const bool read = krnRead(handle, head, sizeof head) == int32_t(sizeof head);
    // Closed before the read is judged, so a short file does not leave the handle open.
    krnClose(handle);
    if (!read) return otherwise;
    auto field = [&](int at) {
        // Big-endian, so 00 00 06 c0 is 1728. Each shifted byte is widened to unsigned first, as a
        // top byte of 80 or more would not fit a signed int.
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
    };
    return {field(4), field(8)};
}

JbigCodec::Saved ModuleCodec::save(HostBitmap& bitmap, const SaveJob& job, OutputTarget& out) {
    // Options the module cannot honour are refused before the output is opened, so nothing is left
    // behind.
    if (job.fax) throw UsageError("--fax writes through the library; not with --module");
    if (job.rowsPerStripe != 0) throw UsageError("--rows-per-stripe is the library's; not with --module");
    // The module writes by name and reads its layers back: a file beside OUT, or for a
    // device, a FIFO or standard output, one of the kernel's in-memory files.
    const std::string memory = std::string(KRN_MEMORY_FILE_PREFIX) + "output";
    // Opened first because the module writes straight to the temporary path asked for on the next
    // line.
    if (out.replacesFile() && !out.isOpen()) out.open();
    const std::string path = out.replacesFile() ? out.temporaryPath() : memory;
    // Removes the in-memory output on each way out, also when check or the write throws.
    struct DropMemory {
        std::string name;
        ~DropMemory() { krnRemoveMemoryFile(name.c_str()); }
    } drop{memory};
    struct Progress {
        const SaveJob* job;
    } progress{&job};
    // The lambda captures nothing; it reaches the job through the context pointer.
    bitmap.rowRequested = [](void* context, uint32_t y) {
        const SaveJob* j = static_cast<Progress*>(context)->job;
        if (j->rowTaken) j->rowTaken(y);
    };
    bitmap.rowRequestedContext = &progress;
    const CallResult saved = requestSave(module_, path, bitmap, job.layers, job.wanted.width, job.wanted.height);
    // Taken off before check can throw: the bitmap belongs to the caller, while progress is a
    // local that ends with this call.
    bitmap.rowRequested = nullptr;
    check(saved, FilterCall::Save, out.name());
    Saved result;
    if (out.replacesFile()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) result.bytes = uint64_t(st.st_size);
    } else {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!krnGetMemoryFile(memory.c_str(), &data, &size)) throw Failure(out.name() + ": nothing was written");
        // A device or standard output is opened only once the module has succeeded, so a failed
        // save sends it nothing. The data is written while drop still keeps the in-memory file.
        out.open();
        out.write(data, size);
        result.bytes = size;
    }
    // Read back by name, which works for both kinds of output, and before drop removes the
    // in-memory one.
    result.size = sizeWritten(path, {bitmap.width(), bitmap.height()});
    return result;
}

}  // namespace

std::unique_ptr<JbigCodec> makeModuleCodec(FilterModule& module) { return std::make_unique<ModuleCodec>(module); }
