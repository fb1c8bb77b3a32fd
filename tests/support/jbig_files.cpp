/*
 * Turns header fields into bytes and wraps them into small files for tests. Both file builders
 * start from headerBytes, and the body is appended as it is, without any escaping.
 */
#include "tests/support/jbig_files.h"

#include "format/header.h"

HeaderFields headerOf(uint32_t XD, uint32_t YD, uint8_t D) {
    HeaderFields h;
    h.XD = XD;
    h.YD = YD;
    h.D = D;
    return h;
}

Bytes headerBytes(const HeaderFields& h) {
    Bytes b(BIH_SIZE, 0);
    // Literal offsets, not the module's names for them, so that tests check those too.
    b[0] = h.DL;
    b[1] = h.D;
    b[2] = h.P;
    b[3] = h.fill;
    // The three sizes are stored most significant byte first: 1000 becomes 00 00 03 E8.
    writeBE32(&b[4], h.XD);
    writeBE32(&b[8], h.YD);
    writeBE32(&b[12], h.L0);
    b[16] = h.MX;
    b[17] = h.MY;
    b[18] = h.order;
    b[19] = h.options;
    return b;
}

Bytes jbigFile(const HeaderFields& h, const Bytes& body, uint8_t end0, uint8_t end1) {
    Bytes b = headerBytes(h);
    b.insert(b.end(), body.begin(), body.end());
    b.push_back(end0);
    b.push_back(end1);
    return b;
}

Bytes cutHeaderFile(const HeaderFields& h, size_t kept) {
    Bytes b = headerBytes(h);
    // The result has kept + 2 bytes, so kept = 18 already gives 20. A kept above the header size
    // pads with zeros instead of cutting.
    b.resize(kept);
    b.push_back(0xFF);
    b.push_back(0x02);
    return b;
}
