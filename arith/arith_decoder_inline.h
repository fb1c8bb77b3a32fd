// Bodies of the decoder's hot path; included by arith_decoder.h only.
#pragma once

#include <bit>

// What arithFetchSlow found at next: a data byte (bits 0..7) and how many bytes it
// took (bits 8..9: 1, or 2 for a STUFF pair), or one of these.
inline constexpr uint32_t ARITH_FETCH_OUT_OF_DATA = 0x10000;  // window end, or a 0xFF at it
inline constexpr uint32_t ARITH_FETCH_MARKER = 0x20000;       // 0xFF and a code other than 0x00

// Takes values and gives one back, so that the window's registers never leave the
// caller's locals. Out of line: 0xFF bytes and window ends are rare.
uint32_t arithFetchSlow(const uint8_t* next, const uint8_t* end);

inline ArithWindow openArithWindow(const ArithDecoder* decoder) {
    ArithWindow w;
    w.C = decoder->C;
    w.A = decoder->A;
    w.CT = decoder->status == ARITH_MARKER_SEEN ? ARITH_NO_MORE_BYTES : decoder->CT;
    w.startup = decoder->startup;
    w.status = decoder->status;
    w.next = decoder->next;
    w.end = decoder->end;
    w.contexts = decoder->contexts;
    return w;
}

inline void closeArithWindow(ArithDecoder* decoder, const ArithWindow& w) {
    decoder->C = w.C;
    decoder->A = w.A;
    decoder->CT = uint8_t(w.CT);
    decoder->startup = uint16_t(w.startup);
    decoder->status = w.status;
    decoder->next = w.next;
}

// Completes the renormalisation (and the start-up) that the last decision left
// pending: as many shifts as bring A to 0x8000 or more (to 0x10000 in the start-up),
// a byte read whenever CT reaches 0 and a shift is still due. False when the window
// ran out: the shifts done so far are kept and the next call goes on from there.
//
// Why deferred: a decision leaves A below 0x8000 and the next one renormalises first.
// Bytes are then read only when a decision is really due, so a window (a block, a
// stripe's data) may end after any decision with nothing half done, and runs of zero
// decisions (arithDecideZeros) can test A as it stands. One countl_zero gives the
// shift count in place of a loop of single shifts.
//
// Why the start-up needs no code of its own: reinitArithDecoder leaves A = 1 and
// CT = 0, so the first decision finds sixteen shifts pending (startup adds the one
// that takes A to 0x10000, the interval's start value, rather than to 0x8000) and
// reads the stream's first two bytes on the way, stopping at a window's end like any
// other renormalisation.
inline bool arithRenormalise(ArithWindow& w) {
    // Between windows a start-up stands at A = 1 or 0x100, so A < 0x8000 brings it here.
    uint32_t shifts = uint32_t(std::countl_zero(w.A)) - 16 + w.startup;
    while (shifts > w.CT) {
        w.A <<= w.CT;
        w.C <<= w.CT;
        shifts -= w.CT;
        w.CT = 0;
        if (w.status == ARITH_MARKER_SEEN) {  // however long the zero bits go on
            w.CT = ARITH_NO_MORE_BYTES;
            break;
        }
        const uint8_t* next = w.next;
        if (next != w.end && *next != 0xFF) {
            w.C |= uint32_t(*next) << 8;
            w.next = next + 1;
            w.CT = 8;
            w.status = ARITH_BYTE_READ;
            continue;
        }
        const uint32_t fetched = arithFetchSlow(next, w.end);
        if (fetched == ARITH_FETCH_OUT_OF_DATA) {
            w.status = ARITH_OUT_OF_DATA;
            return false;
        }
        if (fetched == ARITH_FETCH_MARKER) {
            w.status = ARITH_MARKER_SEEN;
            w.CT = ARITH_NO_MORE_BYTES;
            break;
        }
        w.C |= (fetched & 0xFF) << 8;
        w.next = next + (fetched >> 8);
        w.CT = 8;
        w.status = ARITH_BYTE_READ;
    }
    w.A <<= shifts;
    w.C <<= shifts;
    w.CT -= shifts;
    w.startup = 0;
    return true;
}

inline int arithDecide(ArithWindow& w, uint32_t cx) {
    // The renormalisation out of the straight path: the decisions that need none are
    // the ones that come in runs.
    if (w.A < 0x8000) [[unlikely]] {
        if (!arithRenormalise(w)) return -1;
    }
    uint8_t* context = w.contexts + cx;
    const uint32_t s = *context;
    const uint32_t entry = ProbStateTable[s];
    const uint32_t q = probLsz(entry);
    const int mps = int(s >> 7);
    const uint32_t A = w.A - q;
    if ((w.C >> 16) < A) {  // the MPS sub-interval
        w.A = A;
        if (A >= 0x8000) return mps;
        if (A < q) {  // conditional exchange
            *context = probAfterLps(entry);
            return mps ^ 1;
        }
        *context = probAfterMps(entry);
        return mps;
    }
    w.C -= A << 16;
    w.A = q;
    if (A < q) {  // conditional exchange
        *context = probAfterMps(entry);
        return mps;
    }
    *context = probAfterLps(entry);
    return mps ^ 1;
}

// A run of n decisions under context cx (n * LSZ below 0x8000) made at once when
// every one of them gives 0 in the MPS sub-interval without renormalising: the MPS of
// cx is 0, and A - n * LSZ is still 0x8000 or more and above C high. A only falls
// through the run, so the last decision's test covers all of them; the state byte
// stays as it is, exactly as n single decisions leave it. False (nothing changed) else.
inline bool arithDecideZeros(ArithWindow& w, uint32_t cx, uint32_t n) {
    const uint32_t s = w.contexts[cx];
    if (s & 0x80) return false;
    const int32_t after = int32_t(w.A) - int32_t(n * probLsz(ProbStateTable[s]));
    if (after < 0x8000 || int32_t(w.C >> 16) >= after) return false;
    w.A = uint32_t(after);
    return true;
}

// The same for n pairs of decisions that alternate between two contexts (first, second).
inline bool arithDecideZeroPairs(ArithWindow& w, uint32_t first, uint32_t second, uint32_t n) {
    const uint32_t s0 = w.contexts[first];
    const uint32_t s1 = w.contexts[second];
    if ((s0 | s1) & 0x80) return false;
    const uint32_t pair = probLsz(ProbStateTable[s0]) + probLsz(ProbStateTable[s1]);
    const int32_t after = int32_t(w.A) - int32_t(n * pair);
    if (after < 0x8000 || int32_t(w.C >> 16) >= after) return false;
    w.A = uint32_t(after);
    return true;
}

inline int arithDecode(ArithDecoder* decoder, int cx) {
    ArithWindow w = openArithWindow(decoder);
    int result;
    if ((decoder->contexts[cx] & 0x7F) >= PROBABILITY_STATES) {
        // Only a state byte written from outside: renormalise as a decision would, and refuse it.
        if (w.A < 0x8000) arithRenormalise(w);
        result = -1;
    } else {
        result = arithDecide(w, uint32_t(cx));
    }
    closeArithWindow(decoder, w);
    return result < 0 ? FLT_ERR_INVALID : result;
}
