#pragma once

#include <cstddef>
#include <cstdint>

/** libFuzzer's entry point, which each target defines: declared here, so that every definition
    has its prototype. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
