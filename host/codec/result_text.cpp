/*
 * Puts a result code into text as a symbolic name, as an explanation, or as both joined. The
 * explanation also depends on the call that returned the code, since the same code has different
 * causes in different requests. Nothing is stored, and a code without a case still gets a text: an
 * unlisted 7 becomes "stopped with an unexpected result (result 7)".
 */
#include "host/codec/result_text.h"

#include "abi/host_records.h"

// Kept apart from resultWords, so a new code needs a case in both. With a name alone it is still
// described as an unexpected result, as FLT_NEED_MORE and FLT_ABORTED are.
std::string resultName(int32_t code) {
    switch (code) {
        case FLT_SUCCESS: return "FLT_SUCCESS";
        case FLT_ERR_NOMEM: return "FLT_ERR_NOMEM";
        case FLT_ERR_WRITE: return "FLT_ERR_WRITE";
        case FLT_ERR_READ: return "FLT_ERR_READ";
        case FLT_ERR_NONAME: return "FLT_ERR_NONAME";
        case FLT_ERR_FORMAT: return "FLT_ERR_FORMAT";
        case FLT_ERR_OPEN: return "FLT_ERR_OPEN";
        case FLT_ERR_INVALID: return "FLT_ERR_INVALID";
        case FLT_ERR_CREATE: return "FLT_ERR_CREATE";
        case FLT_ERR_UNSUPPORTED: return "FLT_ERR_UNSUPPORTED";
        case FLT_ERR_DATA: return "FLT_ERR_DATA";
        case FLT_NEED_MORE: return "FLT_NEED_MORE";
        case FLT_ABORTED: return "FLT_ABORTED";
        default: return "result " + std::to_string(code);
    }
}

std::string resultWords(int32_t code, FilterCall call) {
    switch (code) {
        case FLT_SUCCESS: return "success";
        case FLT_ERR_NOMEM: return "out of memory";
        case FLT_ERR_WRITE: return "cannot write the output file";
        case FLT_ERR_READ:
            // The information request reports short reads with it; the loader a refused
            // header; the enumeration a file that does not end with a stripe end marker.
            if (call == FilterCall::Info) return "not a JBIG file (too short)";
            if (call == FilterCall::EnumDimensions) return "not a JBIG file (it does not end like one; truncated?)";
            if (call == FilterCall::Load) return "not a JBIG file (the header is not acceptable)";
            // Only a save gets this far, as the three other calls have returned above.
            return "cannot read the file";
        case FLT_ERR_NONAME: return "no file name given";
        case FLT_ERR_FORMAT:
            if (call == FilterCall::Info) return "not a JBIG file (or a truncated one)";
            if (call == FilterCall::Load) return "not a JBIG file, or its header or palette is damaged";
            // Left for the enumeration and the save, which have no closer explanation.
            return "not a JBIG file";
        case FLT_ERR_OPEN: return "cannot open the file";
        case FLT_ERR_INVALID:
            // Only a save can blame the picture's size; for other calls the request itself is at
            // fault.
            if (call == FilterCall::Save)
                return "the image cannot be saved that way (the smallest layer must be at least 8 x 8 pixels, "
                   "the image at most 65535 x 65535)";
            return "invalid request";
        case FLT_ERR_CREATE: return "cannot create the output file";
        case FLT_ERR_UNSUPPORTED: return "uses JBIG features this module does not handle";
        case FLT_ERR_DATA: return "damaged JBIG data";
        default: return "stopped with an unexpected result";
    }
}

std::string describeResult(int32_t code, FilterCall call) {
    return resultWords(code, call) + " (" + resultName(code) + ")";
}
