/*
 * Test support that turns a seeded list of context and bit pairs into coded bytes and checks that
 * they decode to the same bits. The encoder writes through an in-memory kernel file, and the
 * marker 0xFF 0x02 is appended after the flush. Decoding asks a window policy for a new end each
 * time the decoder runs out of data, so one stream can be replayed under different cuts.
 */
#include "tests/arith/arith_streams.h"

#include <random>
#include <stdexcept>
#include <string>

#include "arith/arith_decoder.h"
#include "arith/arith_encoder.h"
#include "kernel/kernel.h"
#include "kernel/kernel_host.h"
#include "filter/kernel_io.h"

std::vector<Decision> randomDecisions(uint32_t seed, uint32_t count, uint32_t contexts,
                                      const std::vector<double>& probabilities) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> cxs(contexts);
    std::vector<double> p(contexts);
    for (uint32_t k = 0; k < contexts; ++k) {
        // With several contexts, each draws from its own slot, so the indices stay distinct: of 64
        // contexts, k = 3 gets 192 to 255. More than 4096 would make the slot width zero and the
        // modulo invalid.
        cxs[k] = uint16_t(contexts == 1 ? rng() % 4096 : (k * 4096u) / contexts + rng() % (4096u / contexts));
        p[k] = probabilities[rng() % probabilities.size()];
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Decision> out(count);
    for (auto& d : out) {
        const uint32_t k = rng() % contexts;
        d.cx = cxs[k];
        // unit(rng) lies in [0, 1), so probability 0.0 never yields a 1 and 1.0 always does.
        d.bit = unit(rng) < p[k] ? 1 : 0;
    }
    return out;
}

Bytes encodeDecisions(const std::vector<Decision>& decisions) {
    static uint32_t serial = 0;
    const std::string name = std::string(KRN_MEMORY_FILE_PREFIX) + "arith-stream-" + std::to_string(++serial);
    OutputFile file{};
    if (openOutput(&file, name.c_str(), KRN_WRITE_FLAGS, KRN_MODE_WRITE) != FLT_SUCCESS)
        throw std::runtime_error("cannot open " + name);
    std::vector<uint8_t> contexts(4096, 0);
    ArithEncoder coder{};
    coder.contexts = contexts.data();
    initArithEncoder(&coder);
    for (const Decision& d : decisions) arithEncode(&coder, d.cx, d.bit, &file);
    arithFlush(&coder, &file);
    // Put directly, without a 0x00 after the 0xFF, so the decoder sees a marker and not a STUFF
    // pair.
    putOutputByte(&file, 0xFF);
    putOutputByte(&file, 0x02);
    if (flushOutput(&file) != FLT_SUCCESS || closeOutput(&file) != FLT_SUCCESS)
        throw std::runtime_error("cannot write " + name);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!krnGetMemoryFile(name.c_str(), &data, &size)) throw std::runtime_error("lost " + name);
    // Copied out before the memory file is removed.
    Bytes bytes(data, data + size);
    krnRemoveMemoryFile(name.c_str());
    return bytes;
}

DecodeOutcome decodeDecisions(const Bytes& coded, const std::vector<Decision>& decisions,
                              const WindowPolicy& policy) {
    DecodeOutcome outcome;
    std::vector<uint8_t> contexts(4096, 0xAA);  // reinit must clear them
    ArithDecoder decoder{};
    decoder.contexts = contexts.data();
    decoder.keepContexts = 0;
    reinitArithDecoder(&decoder);
    const uint8_t* base = coded.data();
    auto setWindow = [&](uint32_t pos) {
        const uint32_t end = policy(pos);
        // A lone 0xFF stays unconsumed, so a window holding nothing else would be offered again
        // forever.
        if (end > coded.size() || end <= pos || (coded[pos] == 0xFF && end < pos + 2))
            throw std::logic_error("window policy makes no progress");
        decoder.next = base + pos;
        decoder.end = base + end;
        ++outcome.windows;
    };
    setWindow(0);
    for (uint32_t i = 0; i < decisions.size(); ++i) {
        int result;
        for (;;) {
            result = arithDecode(&decoder, decisions[i].cx);
            if (decoder.next > decoder.end) throw std::logic_error("decoder passed the window's end");
            // FLT_ERR_INVALID also reports a bad state byte; only the out-of-data status calls for
            // another window.
            if (result != FLT_ERR_INVALID || decoder.status != ARITH_OUT_OF_DATA) break;
            const uint32_t pos = uint32_t(decoder.next - base);
            if (pos >= coded.size()) break;  // nothing left to hand over
            setWindow(pos);
        }
        if (result != decisions[i].bit) {
            outcome.ok = false;
            outcome.firstMismatch = i;
            break;
        }
    }
    // The decoder stays on a marker's 0xFF, so a fully read stream gives coded.size() - 2.
    outcome.consumed = uint32_t(decoder.next - base);
    outcome.status = decoder.status;
    return outcome;
}

WindowPolicy wholeWindow(const Bytes& coded) {
    const uint32_t size = uint32_t(coded.size());
    return [size](uint32_t) { return size; };
}

WindowPolicy byteByByte(const Bytes& coded) {
    // Holds a reference: coded must outlive the policy.
    return [&coded](uint32_t pos) { return pos + (coded[pos] == 0xFF ? 2u : 1u); };
}

WindowPolicy cutAt(const Bytes& coded, uint32_t cut) {
    return [&coded, cut](uint32_t pos) {
        // A 0xFF left over at the cut goes on together with its partner.
        const bool lastIsFF = pos + 1 == cut && coded[pos] == 0xFF;
        // With cut 5 and a 0xFF at index 4, the first window ends at 5 and the second starts at 4
        // and runs to the end.
        return pos < cut && !lastIsFF ? cut : uint32_t(coded.size());
    };
}
