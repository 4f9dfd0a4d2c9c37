#pragma once
// UUIDs: new random (version 4) values, parsing in any case, printing in upper case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class Uuid {
public:
    Uuid() = default; // the nil UUID
    static Uuid random();
    // Accepts the 8-4-4-4-12 hexadecimal form in any case; anything else gives none.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const; // upper-case 8-4-4-4-12
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace vesk

template <>
struct std::hash<vesk::Uuid> {
    std::size_t operator()(const vesk::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
