#pragma once
// An optional value in the room of the value alone: one value of T, never a real one, stands for
// "none". For records held by the hundred thousand (a library index), where std::optional's flag
// and its padding cost 8 bytes a field. It reads, converts and compares as a std::optional<T>.

#include "core/base/Date.h"

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesk {

template <typename T, typename None>
class PackedOptional {
    template <typename U>
    static constexpr bool kIsValue = !std::is_same_v<std::remove_cvref_t<U>, PackedOptional> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>;

public:
    PackedOptional() : value_(None::value()) {}
    PackedOptional(std::nullopt_t) : PackedOptional() {}
    // A value equal to None's stands for none.
    template <typename U = T>
        requires(kIsValue<U> && std::is_constructible_v<T, U &&>)
    PackedOptional(U&& value) : value_(std::forward<U>(value)) {}
    PackedOptional(const std::optional<T>& value) : value_(value ? *value : None::value()) {}
    PackedOptional(std::optional<T>&& value) : value_(value ? std::move(*value) : None::value()) {}

    bool has_value() const { return value_ != None::value(); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return value_; }
    T& operator*() { return value_; }
    const T* operator->() const { return &value_; }
    const T& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return value_;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return has_value() ? value_ : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { value_ = None::value(); }
    operator std::optional<T>() const { return has_value() ? std::optional<T>(value_) : std::nullopt; }

    friend bool operator==(const PackedOptional&, const PackedOptional&) = default;
    friend bool operator==(const PackedOptional& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const PackedOptional& a, const std::optional<T>& b) { return a == PackedOptional(b); }
    template <typename U>
        requires(kIsValue<U> && requires(const T& t, const U& u) {
            { t == u } -> std::convertible_to<bool>;
        })
    friend bool operator==(const PackedOptional& a, const U& b) {
        return a.has_value() && a.value_ == b;
    }

private:
    T value_;
};

// Text where none is the empty text: for digests and camera names, which are never empty.
struct NoText {
    static std::string value() { return {}; }
};
using OptionalText = PackedOptional<std::string, NoText>;

// A time where none is the earliest time a Date holds.
struct NoTime {
    static constexpr Date value() { return Date::min(); }
};
using OptionalTime = PackedOptional<Date, NoTime>;

} // namespace vesk
