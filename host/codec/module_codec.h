// The commands' codec with --module: the toolkit's filter module, loaded by path and
// driven through the stand-in kernel as its host would; how a file ends is read by
// the host's own survey (jbig_survey.*), as the module reads only complete files.
#pragma once

#include <memory>

#include "host/codec/filter_calls.h"
#include "host/codec/filter_module.h"
#include "host/codec/jbig_codec.h"
#include "host/codec/result_text.h"

// Throws Failure with "NAME: words (CODE)" unless the result is success.
void check(const CallResult& result, FilterCall call, const std::string& name);

std::unique_ptr<JbigCodec> makeModuleCodec(FilterModule& module);
