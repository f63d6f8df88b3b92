// Small conversions from journal field bytes to the texts and numbers of event properties:
// text that may not be UTF-8, CIM date-times, syslog facility names, decimal and hex numbers.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::journal {

// The bytes as text. Valid UTF-8 is decoded as it stands; every byte that is not part of a
// valid sequence (and every NUL, which would cut the text short in C interfaces) is shown as
// "\xNN", so no byte is lost or silently replaced.
QString DecodeText(std::string_view bytes);

// True when the bytes are valid UTF-8 without NUL.
bool IsCleanUtf8(std::string_view bytes);

// Microseconds since 1970 (UTC) as "yyyymmddHHMMSS.ffffff+000"; an empty text for a time past
// the year 9999.
QString CimDateTime(std::uint64_t usecSinceEpoch);

// "kern", "user", ... for facility numbers 0 to 23; empty for any other.
QString FacilityName(std::int64_t facility);

// A whole non-negative decimal number without sign or spaces, at most 19 digits.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

// The first eight characters as a hex number (the first 32 bits of a 128-bit id).
std::optional<std::uint32_t> ParseHex32Prefix(std::string_view text);

}  // namespace corvane::journal
