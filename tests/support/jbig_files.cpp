#include "tests/support/jbig_files.h"

#include "format/header.h"

HeaderFields headerOf(uint32_t xd, uint32_t yd, uint8_t d) {
    HeaderFields h;
    h.xd = xd;
    h.yd = yd;
    h.d = d;
    return h;
}

Bytes headerBytes(const HeaderFields& h) {
    Bytes b(BIH_SIZE, 0);
    b[0] = h.dl;
    b[1] = h.d;
    b[2] = h.p;
    b[3] = h.fill;
    writeBE32(&b[4], h.xd);
    writeBE32(&b[8], h.yd);
    writeBE32(&b[12], h.l0);
    b[16] = h.mx;
    b[17] = h.my;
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
