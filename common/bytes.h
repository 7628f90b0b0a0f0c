// SPDX-License-Identifier: MIT
// Values handed between two copies of the same program (the web page's workers, each with
// its own copy of the core): both ends share every type's layout, so a value of a
// trivially copyable type goes over as its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace bandlauf {

class TBytesOut {
public:
  explicit TBytesOut(std::vector<std::uint8_t>& out) : FOut(out) {}
  template <typename T> void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    FOut.insert(FOut.end(), p, p + sizeof(T));
  }
  template <typename T> void PutAll(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put<std::uint64_t>(values.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    FOut.insert(FOut.end(), p, p + values.size() * sizeof(T));
  }
  void PutText(const std::string& text) { PutAll(std::vector<char>(text.begin(), text.end())); }
  template <typename T> void PutMaybe(const std::optional<T>& value) {
    Put<bool>(value.has_value());
    if (value) Put(*value);
  }

private:
  std::vector<std::uint8_t>& FOut;
};

// Raises Exception(incomplete) where the bytes end before what is taken.
class TBytesIn {
public:
  TBytesIn(const std::uint8_t* data, std::size_t size, std::string incomplete)
      : FAt(data), FEnd(data + size), FIncomplete(std::move(incomplete)) {}
  bool AtEnd() const { return FAt == FEnd; }
  template <typename T> T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    std::array<std::byte, sizeof(T)> raw;
    Take(raw.data(), sizeof(T));
    if constexpr (std::is_same_v<T, bool>) {
      // Only the two values a bool has: any other byte is no bool.
      if (raw[0] > std::byte{1}) throw Exception(FIncomplete);
      return raw[0] == std::byte{1};
    } else {
      return __builtin_bit_cast(T, raw);  // std::bit_cast, where the library has none
    }
  }
  template <typename T> std::vector<T> GetAll() {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto n = Get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(FEnd - FAt) / (sizeof(T) == 0 ? 1 : sizeof(T))) throw Exception(FIncomplete);
    std::vector<T> values;
    if constexpr (std::is_default_constructible_v<T>) {
      values.resize(static_cast<std::size_t>(n));
      Take(values.data(), values.size() * sizeof(T));
    } else {
      values.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t k = 0; k < n; ++k) values.push_back(Get<T>());
    }
    return values;
  }
  std::string GetText() {
    const std::vector<char> chars = GetAll<char>();
    return {chars.begin(), chars.end()};
  }
  template <typename T> std::optional<T> GetMaybe() {
    if (!Get<bool>()) return std::nullopt;
    return Get<T>();
  }

private:
  void Take(void* to, std::size_t n) {
    if (static_cast<std::size_t>(FEnd - FAt) < n) throw Exception(FIncomplete);
    if (n > 0) std::memcpy(to, FAt, n);
    FAt += n;
  }
  const std::uint8_t* FAt;
  const std::uint8_t* FEnd;
  std::string FIncomplete;
};

}  // namespace bandlauf
