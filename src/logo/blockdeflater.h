// zlib level 9 compression of one block at a time. A stream reused through deflateReset
// gives the same bytes as compress2 without its allocation and set-up per block.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

class BlockDeflater
{
public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater &) = delete;
    BlockDeflater &operator=(const BlockDeflater &) = delete;

    bool valid() const { return m_valid; }

    // Compresses [in, in + inSize) as one zlib stream into out; returns the stream's
    // length, or -1 when it does not fit in outCapacity.
    long compress(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outCapacity);

private:
    z_stream m_stream{};
    bool m_valid = false;
};
