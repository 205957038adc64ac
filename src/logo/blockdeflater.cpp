/*
 * Keeps one deflate stream for the object's life and resets it for each block.
 */
#include "logo/blockdeflater.h"

BlockDeflater::BlockDeflater()
{
    m_valid = deflateInit(&m_stream, Z_BEST_COMPRESSION) == Z_OK;
}

BlockDeflater::~BlockDeflater()
{
    if (m_valid)
        deflateEnd(&m_stream);
}

long BlockDeflater::compress(const std::uint8_t *in, std::size_t inSize, std::uint8_t *out, std::size_t outCapacity)
{
    // Each call starts a fresh stream, so no output depends on earlier blocks.
    if (!m_valid || deflateReset(&m_stream) != Z_OK)
        return -1;
    m_stream.next_in = const_cast<Bytef *>(in);
    m_stream.avail_in = uInt(inSize);
    m_stream.next_out = out;
    m_stream.avail_out = uInt(outCapacity);
    // Any other result, including Z_OK when out filled up, counts as not fitting.
    if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
        return -1;
    return long(m_stream.total_out);
}
