// Body of the encoder's hot path; included by arith_encoder.h only.
#pragma once

// Moves byte t (C bits 19..27 as they were when the byte became due) on its way out:
// carries, stacked 0xFF bytes. Out of line: once per 8 shifts.
void arithPutByte(ArithEncoder* coder, OutputFile* file, uint32_t t);

// The same for the byte in the record's C (C itself is left as it is).
void arithByteOut(ArithEncoder* coder, OutputFile* file);

inline ArithRun arithOpen(ArithEncoder* coder, OutputFile* file) {
    return ArithRun{coder->A, coder->C, coder->CT, coder->contexts, ProbStateTable, coder, file};
}

inline void arithClose(const ArithRun& run) {
    run.coder->A = run.A;
    run.coder->C = run.C;
    run.coder->CT = run.CT;
}

inline void arithCode(ArithRun& run, uint32_t cx, uint32_t pixel) {
    uint8_t* context = run.contexts + cx;
    const uint32_t s = *context;
    const uint32_t entry = run.states[s];
    const uint32_t q = probLsz(entry);
    uint32_t A = run.A - q;
    const uint32_t lps = pixel ^ (s >> 7);
    if (__builtin_expect(!lps && A >= 0x8000, 1)) {  // the common case: nothing else changes
        run.A = A;
        return;
    }
    // Without branches from here (an LPS or a renormalising MPS is hard to foresee):
    // the conditional exchange swaps the parts when A < q, so an LPS takes the upper
    // part (C += A, A = q) unless A < q, and an MPS takes it only when A < q.
    const uint32_t swap = lps ^ uint32_t(A < q);
    run.C += A & (0u - swap);
    A = swap ? q : A;
    *context = lps ? probAfterLps(entry) : probAfterMps(entry);
    // Renormalise: shift until A is 0x8000 or more (1..15 shifts), a byte leaving
    // whenever CT reaches 0, exactly where the shift-at-a-time loop would.
    uint32_t shifts = uint32_t(__builtin_clz(A)) - 16;
    run.A = A << shifts;
    uint32_t C = run.C;
    uint32_t CT = run.CT;
    while (shifts >= CT) {
        C <<= CT;
        shifts -= CT;
        arithPutByte(run.coder, run.file, C >> 19);
        C &= 0x7FFFF;
        CT = 8;
    }
    run.C = C << shifts;
    run.CT = CT - shifts;
}

inline bool arithCodeWhite(ArithRun& run, uint32_t cx, uint32_t n) {
    const uint32_t s = run.contexts[cx];
    const uint32_t total = n * probLsz(run.states[s]);
    if (s >= 0x80 || run.A < 0x8000 + total) return false;
    run.A -= total;
    return true;
}

inline bool arithCodeWhite2(ArithRun& run, uint32_t cx0, uint32_t cx1, uint32_t n) {
    const uint32_t s0 = run.contexts[cx0];
    const uint32_t s1 = run.contexts[cx1];
    const uint32_t total = n * (probLsz(run.states[s0]) + probLsz(run.states[s1]));
    if ((s0 | s1) >= 0x80 || run.A < 0x8000 + total) return false;
    run.A -= total;
    return true;
}

inline void arithEncode(ArithEncoder* coder, int cx, int pixel, OutputFile* file) {
    ArithRun run = arithOpen(coder, file);
    arithCode(run, uint32_t(cx), uint32_t(pixel) & 1);
    arithClose(run);
}
