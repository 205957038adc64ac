// The OEM cipher that carries an OEM ID to a device, and the documents around it. Plain
// C++ without Qt: the device simulator links it to read what the tab writes.
//
// Every function here is pure: no state outlives a call, so any thread may call any of
// them at any time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oem {

// Where the six key characters sit within the first 16 characters of a cloud identifier,
// in key order. Devices derive the same key, so this must match them.
using KeyPositions = std::array<int, 6>;
inline constexpr KeyPositions kDefaultKeyPositions{13, 2, 7, 15, 5, 10};
// The setting's text form: six numbers 0..15 separated by commas.
inline constexpr const char *kDefaultKeyPositionsText = "13,2,7,15,5,10";
std::optional<KeyPositions> parseKeyPositions(std::string_view text);

// Six characters of the cloud identifier followed by two zero bytes; a position past the
// identifier's end gives a zero byte.
std::array<uint8_t, 8> cipherKey(std::string_view cloudId, const KeyPositions &positions);

// DES (FIPS 46-3 tables) with three changes the devices expect: bits are numbered from
// the least significant bit of each byte, S-box outputs are unpacked least significant
// bit first, and the halves are not exchanged after the last round. Electronic codebook
// over `length` rounded up to a multiple of 8; the caller pads the input. False, with
// nothing written, for a missing buffer or key or a rounded length of 0.
bool desEncrypt(uint8_t *out, const uint8_t *in, std::size_t length, const uint8_t *key, std::size_t keyLength);
// The inverse, for the receiving side.
bool desDecrypt(uint8_t *out, const uint8_t *in, std::size_t length, const uint8_t *key, std::size_t keyLength);

// Standard-alphabet Base64 with "=" padding.
std::string base64Encode(const uint8_t *data, std::size_t length);
// Strict decode of what base64Encode produces; nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);

// Compact JSON as the devices read it: no spaces, members in key order, a line feed last.
std::string oemPlaintext(std::string_view pcMac, std::string_view oemId);
std::string h265xSwitchDocument();

// The longest Base64 text a device accepts inside the envelope.
inline constexpr std::size_t kMaxEnvelopeBase64 = 127;

// {"Data":<Base64 of the encrypted, zero-padded plaintext>} and a line feed; nullopt when
// the Base64 text would pass kMaxEnvelopeBase64 characters.
std::optional<std::string> oemEnvelope(std::string_view pcMac, std::string_view oemId, std::string_view cloudId,
                                       const KeyPositions &positions);

// What a device reads out of an envelope: the decrypted plaintext with its zero padding
// removed, or nullopt when the envelope is not one.
std::optional<std::string> openOemEnvelope(std::string_view envelope, std::string_view cloudId,
                                           const KeyPositions &positions);

} // namespace oem
