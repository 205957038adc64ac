#pragma once

#include "sdk/sdk_types.h"

#include <QString>

#include <cstddef>
#include <vector>

// "a.b.c.d" from four address bytes, first octet first.
QString ipText(const uint8_t address[4]);

// How many devices a tab's table lists; the companion lists up to kMaxListedDevices.
constexpr std::size_t kTabSearchLimit = 256;
constexpr std::size_t kMaxListedDevices = 65536;

// A search pass's answers in display order: the first maxRecords records of the buffer,
// one per MAC text (the answer later in the buffer wins; MACs that are not 17 characters
// are dropped), ordered by IP text compared character by character; among equal IP texts
// the greater MAC comes first.
std::vector<SDK_SEARCH_RECORD> orderSearchResults(const char *buffer, int byteCount,
                                                  std::size_t maxRecords = kTabSearchLimit);

// One search pass of at most maxDevices answers, in display order. False when the search
// itself failed (the library's last error tells why); an answer-less pass is true with
// nothing in `records`.
bool searchDevicesOrdered(int waitMs, std::vector<SDK_SEARCH_RECORD> &records,
                          std::size_t maxDevices = kTabSearchLimit);
