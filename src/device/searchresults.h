#pragma once

#include "sdk/sdk_types.h"

#include <QString>

#include <vector>

// "a.b.c.d" from four address bytes, first octet first.
QString ipText(const uint8_t address[4]);

// A search pass's answers in display order: one per MAC text (the answer later in the
// buffer wins; MACs that are not 17 characters are dropped), ordered by IP text compared
// character by character; among equal IP texts the greater MAC comes first.
std::vector<SDK_SEARCH_RECORD> orderSearchResults(const char *buffer, int byteCount);

// One search pass in display order. False when the search itself failed (the library's
// last error tells why); an answer-less pass is true with nothing in `records`.
bool searchDevicesOrdered(int waitMs, std::vector<SDK_SEARCH_RECORD> &records);
