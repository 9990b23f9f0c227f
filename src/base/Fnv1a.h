// FNV-1a, 64 bits: a short fingerprint of texts where a signature is not needed
// (which lock byte guards a form's mark, whether a question is the one asked
// before). Not for anything an outsider could profit from colliding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxmere {

class Fnv1a {
 public:
  // Mixes in the bytes of `text`.
  Fnv1a& add(std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * kPrime;
    return *this;
  }
  // Mixes in `text` and then a unit separator (0x1f), so that a list of parts
  // ("ab", "c") hashes apart from ("a", "bc").
  Fnv1a& part(std::string_view text) { return add(text).add("\x1f"); }

  uint64_t value() const { return hash; }
  // The value as 16 lower-case hex digits.
  std::string hex() const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
    return out;
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ULL;
  uint64_t hash = 0xcbf29ce484222325ULL;
};

}  // namespace oxmere
