// Reading a device's "ProducerInfo" reply: {"Ret":<100 or 109>,"ProducerInfo":{"OEMID":<text>}}.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct ProducerReply {
    std::string ret;    // "Ret" as text: a number as its decimal digits, missing as empty
    std::string oemId;  // "ProducerInfo"."OEMID"; empty when missing
};

// The read before a write. "Ret" is judged first: only a reply with "Ret" 100 has its
// "ProducerInfo" read; any other "Ret" leaves oemId empty whatever the body holds. A reply
// that is not JSON reads as an empty object. nullopt when a member read has a type that
// cannot be read as text (an object, an array, a truth value).
std::optional<ProducerReply> parseProducerReply(const char *text, std::size_t length);

// The read-back after a write: "ProducerInfo"."OEMID" whatever "Ret" says; empty when
// missing, nullopt when it cannot be read as text.
std::optional<std::string> parseProducerOemId(const char *text, std::size_t length);
