/*
 * Builds the header text for the raw forms, measuring it once without padding and, when padTo asks
 * for more, building it again with the missing length as spaces.
 */
#include "host/images/netpbm_writer.h"

#include <cstdio>

std::string netpbmHeaderText(const NetpbmHeader& header, size_t padTo) {
    auto build = [&](const std::string& pad) {
        char text[320];
        if (header.kind == 7) {
            std::snprintf(text, sizeof text, "P7\nWIDTH %u\nHEIGHT %u%s\nDEPTH %u\nMAXVAL %u\nTUPLTYPE %s\nENDHDR\n",
                          header.width, header.height, pad.c_str(), header.depth, header.maxval,
                          header.tupleType.c_str());
        } else if (header.kind == 4) {
            std::snprintf(text, sizeof text, "P4\n%s%u %u\n", pad.c_str(), header.width, header.height);
        } else {
            std::snprintf(text, sizeof text, "P%c\n%s%u %u\n%u\n", char('0' + header.kind), pad.c_str(), header.width,
                          header.height, header.maxval);
        }
        return std::string(text);
    };
    std::string text = build("");
    // "P5\n10 20\n255\n" has 13 characters, so padTo 15 puts two spaces before the 10; a padTo of
    // 13 or less changes nothing.
    if (padTo > text.size()) text = build(std::string(padTo - text.size(), ' '));
    return text;
}
