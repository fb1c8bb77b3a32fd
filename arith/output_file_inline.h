// Body of the byte put; included by output_file.h only.
#pragma once

// Writes the full buffer out. Out of line: once per 1024 bytes.
int32_t writeFullOutput(OutputFile* file);

inline int32_t putOutputByte(OutputFile* file, uint8_t b) {
    file->buffer[file->fill] = b;
    if (file->fill < file->size - 1) {
        ++file->fill;
        return FLT_SUCCESS;
    }
    return writeFullOutput(file);
}
