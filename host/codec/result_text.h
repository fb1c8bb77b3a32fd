// The module's result codes in words, for messages a person reads.
#pragma once

#include <cstdint>
#include <string>

// Which entry point gave the code: some codes mean different things in each.
enum class FilterCall { Info, Load, Save, EnumDimensions };

// The symbolic name, e.g. "FLT_ERR_FORMAT", or "result 7" for a value outside the table.
std::string resultName(int32_t code);
// A short explanation, e.g. "not a JBIG file".
std::string resultWords(int32_t code, FilterCall call);
// "words (NAME)".
std::string describeResult(int32_t code, FilterCall call);
