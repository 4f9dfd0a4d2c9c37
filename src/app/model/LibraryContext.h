#pragma once
// What every workflow that reads or writes the libraries needs from the rest of the application:
// the configured libraries, whether one is mounted, whether another job keeps them from being
// touched, the shared folder layout and whether this is a preview. Each model's own Context
// derives from it and adds what only that model needs; the root model answers these once for all.
#include "core/base/Uuid.h"
#include "core/records/Destination.h"
#include "core/records/PathTemplate.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk {

class LibraryContext {
public:
    virtual ~LibraryContext() = default;
    // The configured libraries, in configuration order.
    virtual const std::vector<Destination>& libraries() const = 0;
    // The mounted check of every screen and job (folder on the volume it was added on).
    virtual bool isAvailable(const Destination& library) const = 0;
    // Why another job keeps these libraries from being touched now; none when free.
    virtual std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const = 0;
    // The shared folder layout files are filed into (and index walks read dates from).
    virtual const PathTemplate& pathTemplate() const = 0;
    virtual bool previewMode() const = 0;

    // The configured library of that id; none without an id or when it is no longer configured.
    std::optional<Destination> findLibrary(const std::optional<Uuid>& id) const
    {
        if (!id) return std::nullopt;
        for (const auto& d : libraries())
            if (d.id == *id) return d;
        return std::nullopt;
    }
};

} // namespace vesk
