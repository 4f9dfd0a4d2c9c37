#pragma once
// Cancellation: engines take a std::stop_token and throw Cancelled where they check it.
// Cancelled is its own type so no handler confuses it with a failure.

#include <exception>
#include <stop_token>

namespace vesk {

class Cancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfCancelled(const std::stop_token& token) {
    if (token.stop_requested()) throw Cancelled();
}

} // namespace vesk
