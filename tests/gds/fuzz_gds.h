#pragma once

// The fuzz target's work on one input, with what became of it, for the tests
// that run the seed corpus through it (libFuzzer calls LLVMFuzzerTestOneInput).

#include <cstddef>
#include <cstdint>

enum class FuzzOutcome
{
    Refused, // the reader refused it, with an offset inside the input
    Read,    // read, but nothing drawn (refused when flattened, or empty)
    Drawn,   // drawn, and its windows agree with the whole picture
};

FuzzOutcome gdsFuzzOne(const std::uint8_t *data, std::size_t size);
