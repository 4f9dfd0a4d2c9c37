#pragma once
// Ejecting a card volume: a first try shortly after the request (the card's files are let go
// first), one more a second after a failure, and the system's reason when that fails too.
#include <QString>

#include <filesystem>
#include <functional>

class QObject;

namespace vesk {

class Services;

class CardEject {
public:
    using Failed = std::function<void(const QString& reason)>;

    // failed runs on receiver's thread; nothing runs once receiver is gone.
    CardEject(Services& services, QObject* receiver) : services_(services), receiver_(receiver) {}

    void start(const std::filesystem::path& volume, Failed failed);

private:
    void attempt(const std::filesystem::path& volume, int attempt, Failed failed);

    Services& services_;
    QObject* receiver_;
};

} // namespace vesk
