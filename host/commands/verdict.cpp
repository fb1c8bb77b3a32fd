// The verdict on a load, whichever codec did it: decode's and info --check's.
#include "host/commands/jbigtool.h"

void judgeLoad(const Tool& tool, const std::string& name, const JbigFacts& facts, const LoadOutcome& outcome,
               bool wrote) {
    const std::string rows = std::to_string(outcome.arrived) + " of " + counted(outcome.lastRow, "row");
    const std::string verdict = endingVerdict(facts);
    const std::string ending = name + " " + verdict + ": " + endingDetail(facts);
    if (!outcome.ok && outcome.overLimit) throw Failure(outcome.failure + "; " + rows + " arrived");
    if (outcome.arrived == 0 && outcome.lastRow != 0) {
        const std::string nothing = wrote ? "; nothing written" : "";
        // Damaged data is the codec's to name; a cut, or ABORT, the file's ending.
        if (!facts.complete() && !facts.damaged()) throw Failure(ending + nothing);
        if (!outcome.ok) throw Failure(outcome.failure + nothing);
        if (!facts.complete()) throw Failure(ending + nothing);
        throw Failure(name + ": no row of the " + std::to_string(outcome.width) + " x " +
                      std::to_string(outcome.height) + " picture arrived" + nothing);
    }
    if (!outcome.ok) {
        const std::string what = outcome.endedEarly && !facts.complete() ? ending : outcome.failure;
        throw Failure(what + (wrote ? "; wrote the " + rows + " that arrived, the rest white" : "; " + rows + " arrived"));
    }
    if (outcome.arrived < outcome.lastRow)
        throw Failure(name + " " + (verdict.empty() ? "is cut" : verdict) + ": " + rows +
                      (wrote ? " (the rest written white)" : ""));
    // A damaged file whose asked-for layer is complete, and bytes after the image: said.
    if (!facts.complete())
        note(tool, ending + "; every row of the " + (outcome.layerBelowTop ? "layer asked for" : "picture") + " arrived");
    if (facts.trailingBytes != 0) note(tool, name + ": " + trailingWords(facts));
}
