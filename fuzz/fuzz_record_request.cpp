// The record server's request check on any bytes a client may send: a status, never a
// crash, an exception or a hang.
#include "requestcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const recordserver::RequestCheck c = recordserver::checkRequest(bytes, "127.0.0.1:443", CheckCodeParams());
    if (c.status == recordserver::RequestStatus::Valid && c.fields.size() != 6)
        __builtin_trap();
    if (c.consumed > bytes.size())
        __builtin_trap();
    return 0;
}
